#include "shell/app.h"

#include "account/handlers.h"
#include "card/account.h"
#include "card/reader.h"
#include "shell/globals.h"
#include "shell/panel.h"
#include "shell/report.h"

namespace {
constexpr int kConnectControl = 3;
constexpr int kBalanceControl = 7;
constexpr int kAmountControl = 8;
}  // namespace

int KorvanMain() {
  F = std::fopen("credit.txt", "r");
  if (!F) ReportFatal("Missing credit.txt");
  // The width keeps the read inside credit; an unreadable or empty file
  // leaves it zero-filled, and the tool starts all the same.
  static_assert(kCreditCapacity == 17, "the scan width below must be kCreditCapacity - 1");
  (void)std::fscanf(F, "%16s", credit);
  std::fclose(F);
  F = nullptr;

  SetPanelBindings({{"PowerOn", PowerOn}, {"Debit", Debit}, {"Credit", Credit}, {"Uscita", Uscita}},
                   {kConnectControl, kBalanceControl, kAmountControl});
  handle = LoadPanel(0, "korvan.uir", 1);
  if (handle == UIEFileWasNotFound) ReportFatal("Missing korvan.uir");
  if (handle < 0) ReportFatal("Failed LoadPanel");
  DisplayPanel(handle);
  return RunUserInterface();
}

int Uscita(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  CloseReader();
  QuitUserInterface(0);
  return 0;
}
