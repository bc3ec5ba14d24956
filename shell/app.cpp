#include "shell/app.h"

#include <cstdlib>
#include <cstring>

#include "account/handlers.h"
#include "card/account.h"
#include "card/reader.h"
#include "shell/globals.h"
#include "shell/panel.h"
#include "shell/report.h"

void ReadKeyText() {
  F = std::fopen("credit.txt", "r");
  if (!F) ReportFatal("Missing credit.txt");
  // The width keeps the read inside credit; an unreadable or empty file
  // leaves it zero-filled, and the tool starts all the same.
  static_assert(kCreditCapacity == 17, "the scan width below must be kCreditCapacity - 1");
  (void)std::fscanf(F, "%16s", credit);
  std::fclose(F);
  F = nullptr;
}

int KorvanMain() {
  ReadKeyText();

  handle = LoadKorvanPanel();
  if (handle == UIEFileWasNotFound) ReportFatal("Missing korvan.uir");
  if (handle < 0) ReportFatal("Failed LoadPanel");
  // For the start-up benchmark (bench/README.md) only: end as soon as the
  // panel has been drawn. Needs the exact value 1, so that no operator does it
  // by chance.
  const char* benchExit = std::getenv("KORVAN_BENCH_EXIT_WHEN_SHOWN");
  if (benchExit && std::strcmp(benchExit, "1") == 0) QuitUserInterfaceWhenDrawn(handle, 0);
  DisplayPanel(handle);
  return RunUserInterface();
}

int LoadKorvanPanel() {
  SetPanelBindings({{"PowerOn", PowerOn}, {"Debit", Debit}, {"Credit", Credit}, {"Uscita", Uscita}},
                   {kConnectControl, kBalanceControl, kAmountControl});
  return LoadPanel(0, "korvan.uir", 1);
}

int Uscita(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  CloseReader();
  QuitUserInterface(0);
  return 0;
}
