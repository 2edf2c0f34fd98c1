// Set-up of the card-slot link tests: the current device open in a host session under the
// name of its configuration text, a scripted PIN pad that understands every frame, and no
// slot attached.
#pragma once

#include <cstring>
#include <map>
#include <string>

#include "link/link_fixture.h"
#include "link/scripted_pad.h"
#include "link/smart_card.h"

namespace tk_test {

class CardSlotFixture : public LinkFixture {
   protected:
    CardSlotFixture() {
        ScResetForTests();
        pad.speeds = {0};  // the line is not opened: the scripted port runs at speed 0
        pad.custom = [this](const std::string& m) { return AnswerFromTable(m); };
    }

    // The device in session with the given mode, named `config` (a card-slot use already open
    // stays open).
    DeviceRecord* SlotDevice(uint16_t mode, const char* config = "1E") {
        const uint8_t slotUse = DeviceCurrent()->bState & DEV_STATE_SLOT_USE;
        DeviceRecord* d = Device(static_cast<uint16_t>(mode | DEV_MODE_NO_PAUSE),
                                 static_cast<uint8_t>(DEV_STATE_SESSION | slotUse));
        std::strncpy(d->szName, config, DEVICE_NAME_MAX);
        DeviceSetModel(d, config[0] != '\0' ? config[1] : '\0');
        return d;
    }

    // Answers `request` (the whole message) with an `answer` frame. The chip interface reset
    // 'I' '0' '0' is answered with EOT unless given an answer here.
    void Answer(const std::string& request, const std::string& answer) {
        answers[request] = answer;
        pad.custom = [this](const std::string& m) { return AnswerFromTable(m); };
    }
    bool AnswerFromTable(const std::string& m) {
        auto it = answers.find(m);
        if (it != answers.end()) {
            serial.QueueFrame(it->second);
            return true;
        }
        if (m == "I00") {
            serial.QueueByte(0x04);
            return true;
        }
        return false;
    }

    ScriptedPad pad{serial};
    std::map<std::string, std::string> answers;
};

// Binary answer frame: 'I', '1' (last) or '2' (more follow), '4', status '0', count, SW1 SW2,
// FS, data.
inline std::string BinaryAnswer(const std::string& data,
                                const std::string& sw = std::string("\x90\x00", 2),
                                char frame = '1') {
    return std::string("I") + frame + "40" + static_cast<char>(3 + data.size()) + sw + "\x1C" +
           data;
}

}  // namespace tk_test
