// The virtual card program (tools/virtual-card) as a child process of the
// test, in the reader of the rig this process's PC/SC client uses.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// What the card holds, from the file of its --state option: balance=…,
// reference=… and the like.
std::map<std::string, long long> ReadCardState(const std::filesystem::path& file);

// The card program running, attached (scripts/pcsc-rig attach) and seen by
// pcscd, for the life of the object.
class CardProcess {
 public:
  // options: the card program's own, e.g. {"--balance", "5000"}; the card
  // goes into the reader's slot 0 or 1 (port RigPort() + slot); readerName is
  // the rig's --reader-name.
  explicit CardProcess(std::vector<std::string> options = {}, int slot = 0,
                       const std::string& readerName = "ACS ACR38U");
  ~CardProcess();
  CardProcess(const CardProcess&) = delete;
  CardProcess& operator=(const CardProcess&) = delete;

  // Ends the program, so the card leaves the reader, and waits until pcscd
  // has noticed.
  void Remove();

  const std::string& reader() const { return reader_; }

 private:
  pid_t pid_ = -1;
  std::string reader_;
};
