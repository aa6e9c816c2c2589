// The command rows of line 2600: command byte and LEN per operation, for
// type 2600 and the rows type 2010 replaces.
#pragma once

#include "drivers/line2600/line2600.h"

namespace orvi::line2600 {

namespace cmd {
// Configuration and card lists.
inline constexpr Command kResetCtrl{0xA0, 8};
inline constexpr Command kSetCtrlID{0xA1, 2};
inline constexpr Command kDeleteRecordAll{0xA2, 1};
inline constexpr Command kSetCtrlDatetime{0xA3, 8};
inline constexpr Command kRegisterCard{0xA4, 19};
inline constexpr Command kRegisterCardDr{0xA5, 4};
inline constexpr Command kUnRegisterCard{0xA6, 4};
inline constexpr Command kUnRegisterCardDr{0xA7, 4};
inline constexpr Command kSetInterval{0xAB, 4};
inline constexpr Command kSetBellMode{0xAC, 3};
inline constexpr Command kSetBellTime{0xAD, 10};
inline constexpr Command kGetDeviceState{0xAE, 1};
inline constexpr Command kTestDevice{0xAF, 1};
inline constexpr Command kSetWorkMode{0xB8, 2};
inline constexpr Command kSetLockParam{0xB9, 5};
inline constexpr Command kGetCardNo{0xBA, 1};
inline constexpr Command kConfirmCardRead{0xBB, 1};

// Records: first area, second area.
inline constexpr Command kRequestBlock{0xB0, 1};
inline constexpr Command kValidate{0xB1, 1};
inline constexpr Command kResetPointer{0xB2, 1};
inline constexpr Command kDeleteRecord{0xB3, 1};
inline constexpr Command kRequestBlockDr{0xB4, 1};
inline constexpr Command kValidateDr{0xB5, 1};
inline constexpr Command kResetPointerDr{0xB6, 1};
inline constexpr Command kDeleteRecordDr{0xB7, 1};
inline constexpr Command kUnDeleteRecord{0xBC, 1};
inline constexpr Command kUnDeleteRecordDr{0xBD, 1};

// Display messages (frames of LEN 0x14 carry message data).
inline constexpr uint8_t kMessageLen = 0x14;
inline constexpr Command kDownLoadMsg{0x98, kMessageLen};
inline constexpr Command kDeleteMsg{0x99, 3};
inline constexpr Command kDeleteAllMsg{0x9A, 1};
inline constexpr Command kDownLoadCommMsg{0x9B, kMessageLen};
inline constexpr Command kDeleteCommMsg{0x9C, 3};
inline constexpr Command kDeleteAllCommMsg{0x9D, 1};
inline constexpr Command kDownLoadMsg365{0x9E, kMessageLen};
inline constexpr Command kDeleteMsg365{0x9F, 1};

// Type 2010.
inline constexpr Command kSetCtrlDatetime2010{0xA3, 8};
inline constexpr Command kSetInterval2010{0xA6, 4};
inline constexpr Command kResetCtrl2010{0xA0, 12};
inline constexpr Command kRegisterCard2010{0xA4, 17};
inline constexpr Command kUnRegisterCard2010{0xA5, 6};
inline constexpr Command kTestDevice2010{0xAA, 1};
inline constexpr Command kGetDeviceState2010{0xA9, 1};
inline constexpr Command kDeleteAllCommMsg2010{0xB9, 1};
inline constexpr Command kDownLoadCommMsg2010{0xB7, kMessageLen};
}  // namespace cmd

// A selection's settling pause and echo reads (2 ms apart): a converter
// passes the echo on later than a serial line brings it.
inline constexpr ByRoute<SelectWaits> kSelectWaits{.serial = {0, 6}, .converter = {100, 11}};
// Over a converter the outcome of a selection or release is not the
// operation's.
inline constexpr ByRoute<bool> kSelectionDecides{.serial = true, .converter = false};

// Attempt counts of the reads (2 ms apart).
inline constexpr int kSearchAttempts = 4;
inline constexpr int kReplyAttempts = 151;
inline constexpr int kTestResultAttempts = 501;
inline constexpr int kCardAttempts = 15001;
inline constexpr uint32_t kAttemptPauseMs = 2;

// Largest message bodies the driver accepts (bytes after L).
inline constexpr int kMaxReplyBody = 10;
inline constexpr int kMaxCardBody = 15;

}  // namespace orvi::line2600
