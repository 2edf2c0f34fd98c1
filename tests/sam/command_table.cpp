// The runner of the security module command tables.
#include "sam/command_table.h"

#include <gtest/gtest.h>

#include "support/hex.h"
#include "support/scripted_sam.h"

namespace sam_test {

void RunCommandCase(const CommandCase& c) {
    SCOPED_TRACE(c.name);
    support::ScriptedSam sam;
    for (const Exchange& e : c.script) {
        // A non-zero slotCode wins over the answer text, which is then not used.
        if (e.slotCode != 0) {
            sam.ExpectFailure(support::Hex(e.command), e.slotCode);
        } else {
            sam.Expect(support::Hex(e.command), support::Hex(e.answer));
        }
    }
    // A row's call may write at most 64 bytes here, the maximum that MasterFile passes on.
    uint8_t output[64] = {};
    int16_t length = -1;
    EXPECT_EQ(c.call(output, &length), c.expected);
    EXPECT_TRUE(sam.Finished());
    EXPECT_EQ(sam.Sent().size(), c.script.size());
    // Rows with an empty output leave the buffer unchecked; the others compare just as many bytes
    // as they list.
    if (!c.output.empty()) {
        const support::Bytes want = support::Hex(c.output);
        EXPECT_EQ(support::ToHex(support::Bytes(output, output + want.size())),
                  support::ToHex(want));
    }
}

}  // namespace sam_test
