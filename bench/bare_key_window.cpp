// The least a Qt window does to answer a key with a debit: the yardstick of
// korvan_key_press_bench. Straight from its key-press event, Alt+C connects
// to READER and reads the account, and Alt+D sends the debit of AMOUNT, the
// inquiry and the fetch with bare SCardTransmit; either sets one label to the
// balance in the record. Nothing else: no pressed button, no amount entry, no
// wait cursor, no checks beyond the calls' results.
//
//   korvan_bare_key_window READER [AMOUNT]     (AMOUNT defaults to 1)
#include <winscard.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr BYTE kInquire[9] = {0x80, 0xE4, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
constexpr BYTE kGetResponse[5] = {0x80, 0xC0, 0x00, 0x00, 0x19};
constexpr DWORD kRecordLength = 0x19;

[[noreturn]] void Fail(const char* call, LONG rv) {
  std::fprintf(stderr, "bare key window: %s failed (0x%lX)\n", call,
               static_cast<unsigned long>(rv));
  std::exit(1);
}

class Window : public QWidget {
 public:
  Window(const char* reader, int amount) : reader_(reader) {
    debit_[9] = static_cast<BYTE>(amount >> 16);
    debit_[10] = static_cast<BYTE>(amount >> 8);
    debit_[11] = static_cast<BYTE>(amount);
    setWindowTitle(QStringLiteral("Bare key window"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(balance_);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->isAutoRepeat() || event->modifiers() != Qt::AltModifier) return;
    if (event->key() == Qt::Key_C && !card_) Connect();
    if (event->key() == Qt::Key_D && card_) Debit();
  }

 private:
  void Connect() {
    DWORD protocol = 0;
    LONG rv = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context_);
    if (rv != SCARD_S_SUCCESS) Fail("SCardEstablishContext", rv);
    rv = SCardConnect(context_, reader_, SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0, &card_,
                      &protocol);
    if (rv != SCARD_S_SUCCESS) Fail("SCardConnect", rv);
    ShowBalance();
  }

  void Debit() {
    Transmit(debit_, sizeof debit_, 2);
    ShowBalance();
  }

  void ShowBalance() {
    Transmit(kInquire, sizeof kInquire, 2);
    Transmit(kGetResponse, sizeof kGetResponse, kRecordLength + 2);
    balance_->setNum(recv_[5] * 65536 + recv_[6] * 256 + recv_[7]);
  }

  void Transmit(const BYTE* apdu, DWORD length, DWORD expected) {
    DWORD received = expected;
    const LONG rv = SCardTransmit(card_, SCARD_PCI_T0, apdu, length, nullptr, recv_, &received);
    if (rv != SCARD_S_SUCCESS) Fail("SCardTransmit", rv);
  }

  const char* reader_;
  // The debit, no MAC, the amount in bytes 9..11.
  BYTE debit_[16] = {0x80, 0xE6, 0x00, 0x00, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  SCARDCONTEXT context_ = 0;
  SCARDHANDLE card_ = 0;
  BYTE recv_[258] = {};
  QLabel* balance_ = new QLabel(QStringLiteral("0"));
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: korvan_bare_key_window READER [AMOUNT]\n");
    return 2;
  }
  Window window(argv[1], argc > 2 ? std::atoi(argv[2]) : 1);
  window.show();
  return QApplication::exec();
}
