// The known-answer tests of NIST SP 800-17, run through Encrypt and back
// through Decrypt. The vectors live in tests/data/des/sp800-17.tsv, one row
// per line: table, key, plaintext, ciphertext.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "des/des.h"
#include "des_test_util.h"
#include "tests/support/case_names.h"

#ifndef KORVAN_DES_KAT_FILE
#error "KORVAN_DES_KAT_FILE must name sp800-17.tsv"
#endif

namespace korvan::des_test {
namespace {

// Reads a tab-separated vector file once and checks its rows table by table, in both directions.
// LoadKnownAnswers sorts the lines into parsed rows and problems, and each Sp80017 case picks its
// own table's rows from that shared result. Malformed lines are reported as failures, and a row
// count per table catches lines that are absent or carry another table's name.
struct KnownAnswer {
  int line;
  std::string table;
  Block key, plaintext, ciphertext;
};

struct KnownAnswerFile {
  std::vector<KnownAnswer> rows;
  std::vector<std::string> problems;  // unreadable file or malformed lines
};

const KnownAnswerFile& LoadKnownAnswers() {
  // A function-local static is built on the first call only, so all the table tests share one
  // parse.
  static const KnownAnswerFile file = [] {
    KnownAnswerFile f;
    std::ifstream in(KORVAN_DES_KAT_FILE);
    if (!in) {
      f.problems.push_back("cannot open " KORVAN_DES_KAT_FILE);
      return f;
    }
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
      if (line == 1) continue;  // header: table key plaintext ciphertext
      std::istringstream fields(text);
      std::string table, key, plaintext, ciphertext, extra;
      std::getline(fields, table, '\t');
      std::getline(fields, key, '\t');
      std::getline(fields, plaintext, '\t');
      std::getline(fields, ciphertext, '\t');
      const auto k = ParseBlock(key);
      const auto p = ParseBlock(plaintext);
      const auto c = ParseBlock(ciphertext);
      // A missing field stays empty and fails ParseBlock, which wants exactly 16 digits; a
      // carriage return left at the end of the line would make 17 and fail as well. The last
      // getline catches text after the fourth field.
      if (!k || !p || !c || std::getline(fields, extra)) {
        f.problems.push_back("line " + std::to_string(line) + ": " + text);
        continue;
      }
      f.rows.push_back({line, table, *k, *p, *c});
    }
    return f;
  }();
  return file;
}

struct PublishedTable {
  const char* name;
  std::size_t rows;  // as published; a short file must not pass quietly
};

void PrintTo(const PublishedTable& table, std::ostream* os) { *os << table.name; }

class Sp80017 : public testing::TestWithParam<PublishedTable> {};

TEST_P(Sp80017, EveryRowEncryptsToItsCiphertextAndDecryptsBack) {
  const KnownAnswerFile& file = LoadKnownAnswers();
  // Problems are not tied to a table, so the test of every table reports them all.
  for (const std::string& problem : file.problems) ADD_FAILURE() << problem;

  std::size_t seen = 0;
  for (const KnownAnswer& row : file.rows) {
    if (row.table != GetParam().name) continue;
    ++seen;
    SCOPED_TRACE(testing::Message() << "sp800-17.tsv line " << row.line << " (" << row.table
                                    << ") key " << Hex(row.key));
    EXPECT_EQ(Hex(Encrypted(row.key, row.plaintext)), Hex(row.ciphertext))
        << "Encrypt of " << Hex(row.plaintext);
    // Starts from the file's ciphertext and not from Encrypt's output, so matching errors in the
    // two cannot cancel out.
    EXPECT_EQ(Hex(Decrypted(row.key, row.ciphertext)), Hex(row.plaintext))
        << "Decrypt of " << Hex(row.ciphertext);
  }
  // Without the count a table with no rows would pass, since the loop would have compared nothing.
  EXPECT_EQ(seen, GetParam().rows) << "rows of table " << GetParam().name << " in the file";
}

INSTANTIATE_TEST_SUITE_P(Des, Sp80017,
                         testing::Values(PublishedTable{"variable-plaintext", 64},
                                         PublishedTable{"inverse-permutation", 64},
                                         PublishedTable{"variable-key", 56},
                                         PublishedTable{"permutation-operation", 32},
                                         PublishedTable{"substitution-table", 19}),
                         CaseName());

}  // namespace
}  // namespace korvan::des_test
