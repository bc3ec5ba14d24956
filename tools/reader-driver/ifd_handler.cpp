// libifdkorvan: a pcsc-lite reader driver whose one slot holds korvan's virtual card. The
// reader entry's DEVICENAME is a private folder; the driver listens on the Unix socket
// card.sock in it, and the card (korvan-virtual-card --socket FOLDER/card.sock) connects.
// No port is opened, so nothing beyond the user's own programs can reach the reader.

// The header declares the driver's functions without C linkage, which pcscd finds them by.
extern "C" {
#include <ifdhandler.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "card_line.h"
#include "link_frame.h"

#define KORVAN_IFD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using korvan_ifd::Bytes;
using korvan_ifd::CardLine;

constexpr int kAtrPatienceMs = 5000;
// The virtual card may be told to take up to 10 s over an answer.
constexpr int kAnswerPatienceMs = 15000;

struct Slot {
  CardLine line;
  Bytes atr;  // empty while the card is not powered
};

// pcscd may call from its event thread and from its clients' threads at once.
std::mutex g_lock;
std::map<DWORD, std::unique_ptr<Slot>> g_slots;

Slot* Find(DWORD lun) {
  const auto found = g_slots.find(lun);
  return found == g_slots.end() ? nullptr : found->second.get();
}

// Copies a value out, if the caller's buffer holds it.
RESPONSECODE Give(const uint8_t* value, size_t size, PDWORD length, PUCHAR out) {
  if (*length < size) return IFD_ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(out, value, size);
  *length = static_cast<DWORD>(size);
  return IFD_SUCCESS;
}

RESPONSECODE GiveByte(uint8_t value, PDWORD length, PUCHAR out) {
  return Give(&value, 1, length, out);
}

}  // namespace

KORVAN_IFD_EXPORT RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName) {
  std::lock_guard guard(g_lock);
  if (Find(Lun) || DeviceName == nullptr) return IFD_COMMUNICATION_ERROR;
  auto slot = std::make_unique<Slot>();
  std::string error;
  if (!slot->line.Listen(DeviceName, error)) {
    std::fprintf(stderr, "libifdkorvan: %s\n", error.c_str());
    return IFD_COMMUNICATION_ERROR;
  }
  g_slots[Lun] = std::move(slot);
  return IFD_SUCCESS;
}

// A channel number names no socket: the reader entry must give DEVICENAME.
KORVAN_IFD_EXPORT RESPONSECODE IFDHCreateChannel(DWORD, DWORD) {
  std::fprintf(stderr, "libifdkorvan: the reader entry needs a DEVICENAME (the card's socket)\n");
  return IFD_COMMUNICATION_ERROR;
}

KORVAN_IFD_EXPORT RESPONSECODE IFDHCloseChannel(DWORD Lun) {
  std::lock_guard guard(g_lock);
  g_slots.erase(Lun);
  return IFD_SUCCESS;
}

KORVAN_IFD_EXPORT RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length,
                                                   PUCHAR Value) {
  std::lock_guard guard(g_lock);
  Slot* slot = Find(Lun);
  if (!slot || !Length || !Value) return IFD_COMMUNICATION_ERROR;
  switch (Tag) {
    case TAG_IFD_ATR: return Give(slot->atr.data(), slot->atr.size(), Length, Value);
    case TAG_IFD_SLOTS_NUMBER: return GiveByte(1, Length, Value);
    case TAG_IFD_SIMULTANEOUS_ACCESS: return GiveByte(16, Length, Value);
    case TAG_IFD_THREAD_SAFE:
    case TAG_IFD_SLOT_THREAD_SAFE: return GiveByte(0, Length, Value);
    default: return IFD_ERROR_TAG;
  }
}

KORVAN_IFD_EXPORT RESPONSECODE IFDHSetCapabilities(DWORD, DWORD, DWORD, PUCHAR) {
  return IFD_NOT_SUPPORTED;
}

// The virtual card speaks whichever protocol its ATR offers, at any speed.
KORVAN_IFD_EXPORT RESPONSECODE IFDHSetProtocolParameters(DWORD Lun, DWORD, UCHAR, UCHAR, UCHAR,
                                                         UCHAR) {
  std::lock_guard guard(g_lock);
  return Find(Lun) ? IFD_SUCCESS : IFD_COMMUNICATION_ERROR;
}

KORVAN_IFD_EXPORT RESPONSECODE IFDHPowerICC(DWORD Lun, DWORD Action, PUCHAR Atr, PDWORD AtrLength) {
  std::lock_guard guard(g_lock);
  Slot* slot = Find(Lun);
  if (!slot || !Atr || !AtrLength) return IFD_COMMUNICATION_ERROR;
  const DWORD room = *AtrLength;
  *AtrLength = 0;
  slot->atr.clear();
  if (!slot->line.Present()) return Action == IFD_POWER_DOWN ? IFD_SUCCESS : IFD_ERROR_POWER_ACTION;
  switch (Action) {
    case IFD_POWER_DOWN: slot->line.Tell({vcard::link::kPowerOff}); return IFD_SUCCESS;
    case IFD_POWER_UP:
    case IFD_RESET: {
      const uint8_t control = Action == IFD_POWER_UP ? vcard::link::kPowerOn : vcard::link::kReset;
      if (!slot->line.Tell({control})) return IFD_ERROR_POWER_ACTION;
      auto atr = slot->line.Exchange({vcard::link::kGetAtr}, kAtrPatienceMs);
      if (!atr || atr->empty() || atr->size() > MAX_ATR_SIZE || atr->size() > room) {
        slot->line.Drop();  // an answer no card gives: out of step with it from here on
        return IFD_ERROR_POWER_ACTION;
      }
      slot->atr = *atr;
      std::copy(atr->begin(), atr->end(), Atr);
      *AtrLength = static_cast<DWORD>(atr->size());
      return IFD_SUCCESS;
    }
    default: return IFD_NOT_SUPPORTED;
  }
}

KORVAN_IFD_EXPORT RESPONSECODE IFDHTransmitToICC(DWORD Lun, SCARD_IO_HEADER SendPci,
                                                 PUCHAR TxBuffer, DWORD TxLength, PUCHAR RxBuffer,
                                                 PDWORD RxLength, PSCARD_IO_HEADER RecvPci) {
  std::lock_guard guard(g_lock);
  Slot* slot = Find(Lun);
  if (!slot || !RxLength || !RxBuffer || !TxBuffer) return IFD_COMMUNICATION_ERROR;
  const DWORD room = *RxLength;
  *RxLength = 0;
  // A command of one byte would read as a control on the card's side.
  if (TxLength < 2 || TxLength > 0xFFFF) return IFD_COMMUNICATION_ERROR;
  if (slot->atr.empty() || !slot->line.Present()) return IFD_ICC_NOT_PRESENT;
  auto answer = slot->line.Exchange(Bytes(TxBuffer, TxBuffer + TxLength), kAnswerPatienceMs);
  if (!answer) return IFD_COMMUNICATION_ERROR;
  if (answer->size() > room) return IFD_ERROR_INSUFFICIENT_BUFFER;
  std::copy(answer->begin(), answer->end(), RxBuffer);
  *RxLength = static_cast<DWORD>(answer->size());
  if (RecvPci) RecvPci->Protocol = SendPci.Protocol;
  return IFD_SUCCESS;
}

KORVAN_IFD_EXPORT RESPONSECODE IFDHControl(DWORD, DWORD, PUCHAR, DWORD, PUCHAR, DWORD,
                                           LPDWORD pdwBytesReturned) {
  if (pdwBytesReturned) *pdwBytesReturned = 0;
  return IFD_ERROR_NOT_SUPPORTED;
}

KORVAN_IFD_EXPORT RESPONSECODE IFDHICCPresence(DWORD Lun) {
  std::lock_guard guard(g_lock);
  Slot* slot = Find(Lun);
  if (!slot) return IFD_COMMUNICATION_ERROR;
  if (slot->line.Present()) return IFD_ICC_PRESENT;
  slot->atr.clear();
  return IFD_ICC_NOT_PRESENT;
}
