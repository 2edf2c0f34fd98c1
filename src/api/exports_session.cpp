// PP_iOpen, PP_iClose, PP_pszIdentification: the host session over the device session.
#include "api/export_lock.h"
#include "tornikel.h"

#include <cstdio>

#include "api/session.h"
#include "card/card_acquisition.h"
#include "config/config.h"
#include "config/purse_library.h"
#include "config/trace.h"
#include "emv/store.h"
#include "link/device.h"
#include "link/frame.h"
#include "link/smart_card.h"
#include "platform/platform.h"
#include "link/port.h"
#include "slot/exchange_trace.h"
#include "slot/slots.h"
#include "slot/translate.h"
#include "util/wipe.h"

namespace {
const char kConfigSection[] = "PinPad";
const char kConfigKey[] = "Config";
const char kConfigDefault[] = "1CHIP";
void TraceTooLong(const char* section, const char* key) {
    char text[96];
    ConfigTooLongText(section, key, text, sizeof text);
    TraceLine(text);
}

// Every buffer of card data: the kept card data, the EMV data store, the swipe buffer, the
// frame and card-slot buffers and the cardholder data that the exchange trace masks.
void WipeCardData() {
    CardKeptWipe();
    ExchangeForgetCardholderData();
    WipeSecret(StoreBuffer(), STORE_CAPACITY);
    StoreClear();
    LinkSwipeWipe();
    ScWipeBuffers();
}

}  // namespace

int16_t TK_API PP_iOpen(void) {
    const ExportLock lock;
    if (SessionIsOpen()) return PP_ERR_ALREADY_OPEN;
    TraceReadSetting();  // before ConfigRead locates the configuration file
    ConfigRead();
    if (g_terminalSettings.bHwLibTooLong != 0) {
        TraceTooLong("General", "HwLib");
        PortRefuseDriverLibrary();
    } else {
        PortSetDriverLibrary(g_terminalSettings.szHwLib);
    }
    char config[DEVICE_NAME_MAX + 1] = {};
    ConfigGetString(kConfigSection, kConfigKey, kConfigDefault, config, sizeof config);
    SlotsSetDeviceConfig(config);
    const int16_t port = DevicePortOf(config);
    if (!PlatPortPathFits(port)) {
        char key[16];
        std::snprintf(key, sizeof key, "COM%d", static_cast<int>(port));
        TraceTooLong("Ports", key);
    }
    int16_t r = DeviceSessionOpen(config);
    if (r != 0) return TranslateCode(r);
    SessionSetOpen(true);
    return PP_OK;
}

int16_t TK_API PP_iClose(void) {
    const ExportLock lock;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    PurseLibraryUnload();
    SlotsDetachAll();
    DeviceSessionClose();  // its result is not reported
    WipeCardData();
    SessionSetOpen(false);
    return PP_OK;
}

const char* TK_API PP_pszIdentification(void) {
    const ExportLock lock;
    return DeviceIdentification();
}
