// Names for the cases of value-parameterised suites. Every case struct has a
// PrintTo that writes its name, so that the listing and a failure say which
// case it is instead of the struct's bytes; CaseName() makes the test's name
// from it (any character a test name cannot hold becomes '_').
#pragma once

#include <gtest/gtest.h>

#include <string>

struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    std::string name = testing::PrintToString(info.param);
    for (char& c : name) {
      const bool letterOrDigit =
          (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      if (!letterOrDigit) c = '_';
    }
    return name;
  }
};
