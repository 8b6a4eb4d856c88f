#include "explorer/edge_url.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <fstream>

#include "process_test_support.hpp"

namespace velmorrane::explorer {
namespace {

using velmorrane::testing::TempDir;

const std::string PROFILE_NAME = ".velmorrane/velmorrane-installer-profile.json";

void write_profile(const TempDir& home, const std::string& text) {
  std::filesystem::create_directories(home / ".velmorrane");
  std::ofstream(home / PROFILE_NAME, std::ios::binary) << text;
}

std::string outcome(const Result<std::string>& r) { return r ? *r : "error: " + r.error(); }

TEST(ExplorerEdgeUrl, ProfilesGiveTheLoopbackUrlOnTheirPort) {
  struct Row {
    std::string profile;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {R"({"edge_hostname":"velmorrane.localhost"})", "http://127.0.0.1:35480/"},
      {R"({"edge_hostname":""})", "http://127.0.0.1:35480/"},
      {R"({"edge_hostname":"evil.example","edge_public_port":8080})", "http://127.0.0.1:8080/"},
      {R"({"edge_hostname":"h","edge_public_port":65535})", "http://127.0.0.1:65535/"},
      {R"({"edge_hostname":"h","edge_public_port":80})", "http://127.0.0.1/"},
      {R"({"edge_hostname":"h","edge_public_port":0})", "http://127.0.0.1:0/"},
      // Anything but a whole number in range means the fixed port.
      {R"({"edge_hostname":"h","edge_public_port":65536})", "http://127.0.0.1:35480/"},
      {R"({"edge_hostname":"h","edge_public_port":18446744073709551615})", "http://127.0.0.1:35480/"},
      {R"({"edge_hostname":"h","edge_public_port":18446744073709551616})", "http://127.0.0.1:35480/"},
      {R"({"edge_hostname":"h","edge_public_port":null})", "http://127.0.0.1:35480/"},
      {R"({"edge_hostname":"h","edge_public_port":"8080"})", "http://127.0.0.1:35480/"},
      {R"({"edge_hostname":"h","edge_public_port":-1})", "http://127.0.0.1:35480/"},
      {R"({"edge_hostname":"h","edge_public_port":-0})", "http://127.0.0.1:35480/"},
      {R"({"edge_hostname":"h","edge_public_port":8080.5})", "http://127.0.0.1:35480/"},
      {R"({"edge_hostname":"h","edge_public_port":8080.0})", "http://127.0.0.1:35480/"},
      {R"({"edge_hostname":"h","edge_public_port":1e3})", "http://127.0.0.1:35480/"},
      {"{\"edge_hostname\":\"h\"}\n \t\r\n", "http://127.0.0.1:35480/"},
      // Failures the error page shows.
      {std::string(1000, '[') + std::string(1000, ']'),
       "error: Invalid installer profile: nesting deeper than 128 levels"},
      {"[]", "error: Installer profile missing edge_hostname."},
      {R"("edge_hostname")", "error: Installer profile missing edge_hostname."},
      {"null", "error: Installer profile missing edge_hostname."},
      {R"({"edge_hostname":null})", "error: Installer profile missing edge_hostname."},
      {R"({"edge_hostname":5})", "error: Installer profile missing edge_hostname."},
      {R"({"Edge_Hostname":"h"})", "error: Installer profile missing edge_hostname."},
      {"{\"edge_hostname\":\"\xff\"}", "error: Cannot read "},
  };
  for (const auto& row : rows) {
    TempDir home;
    write_profile(home, row.profile);
    std::string got = outcome(edge_url_from_home(home.path().string()));
    EXPECT_EQ(got.substr(0, row.expected.size()), row.expected) << row.profile.substr(0, 80);
  }
}

TEST(ExplorerEdgeUrl, ParseFaultsNameTheFaultAndItsPlace) {
  struct Row {
    std::string profile;
    std::string fault;
  };
  const std::vector<Row> rows = {
      // Running out of input: the place is just after the last byte read.
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n\t\n", "EOF while parsing a value at line 3 column 0"},
      {R"({"edge_hostname":)", "EOF while parsing a value at line 1 column 17"},
      {"{\"edge_hostname\":\n", "EOF while parsing a value at line 2 column 0"},
      {R"({"edge_hostname":"h")", "EOF while parsing an object at line 1 column 20"},
      {R"({"edge_hostname":"h","ports":[1,2)", "EOF while parsing a list at line 1 column 33"},
      {R"({"edge_hostname":"h)", "EOF while parsing a string at line 1 column 19"},
      // No value where one must start: the byte where that was seen.
      {"x", "expected value at line 1 column 1"},
      {"not json", "expected value at line 1 column 2"},
      {"]", "expected value at line 1 column 1"},
      {"{\"edge_hostname\":\n   ,}", "expected value at line 2 column 4"},
      // Text after the document: where that text starts.
      {R"({"edge_hostname":"h"} x)", "trailing characters at line 1 column 23"},
      {R"({"edge_hostname":"h"}})", "trailing characters at line 1 column 22"},
      {"{\"edge_hostname\":\"}{\"}\n\n  {}", "trailing characters at line 3 column 3"},
      {R"({"edge_hostname":"\"}"} [])", "trailing characters at line 1 column 25"},
      {"12x", "trailing characters at line 1 column 3"},
      {"1.5.3", "trailing characters at line 1 column 4"},
      {"-0e+1 0", "trailing characters at line 1 column 7"},
      {"truex", "trailing characters at line 1 column 5"},
      {"[1] [2]", "trailing characters at line 1 column 5"},
      // Other faults keep their own words, and the place.
      {"{\n  \"edge_hostname\": \"h\",\n}", "unexpected '}'; expected string literal at line 3 column 1"},
  };
  for (const auto& row : rows) {
    TempDir home;
    write_profile(home, row.profile);
    EXPECT_EQ(outcome(edge_url_from_home(home.path().string())),
              "error: Invalid installer profile: " + row.fault)
        << row.profile;
  }
}

TEST(ExplorerEdgeUrl, HomeAndFileProblems) {
  TempDir home;
  const std::string expected_path = (home / PROFILE_NAME).string();
  EXPECT_EQ(outcome(edge_url_from_home(std::nullopt)), "error: HOME not set");
  EXPECT_EQ(outcome(edge_url_from_home(std::string("/home/\xc3"))), "error: HOME not set");
  EXPECT_EQ(outcome(edge_url_from_home(home.path().string())),
            "error: Cannot read " + expected_path + ": No such file or directory (os error 2)");
  // A trailing "/" gives no doubled separator.
  EXPECT_EQ(outcome(edge_url_from_home(home.path().string() + "/")),
            "error: Cannot read " + expected_path + ": No such file or directory (os error 2)");

  // A folder, a FIFO (which must not block) and an oversized file.
  std::filesystem::create_directories(home / PROFILE_NAME);
  EXPECT_EQ(outcome(edge_url_from_home(home.path().string())),
            "error: Cannot read " + expected_path + ": Is a directory (os error 21)");
  std::filesystem::remove(home / PROFILE_NAME);
  ASSERT_EQ(::mkfifo((home / PROFILE_NAME).c_str(), 0600), 0);
  EXPECT_EQ(outcome(edge_url_from_home(home.path().string())),
            "error: Cannot read " + expected_path + ": not a regular file");
  std::filesystem::remove(home / PROFILE_NAME);
  write_profile(home, R"({"edge_hostname":"h","pad":")" + std::string(MAX_RECORD_BYTES, 'x') + "\"}");
  EXPECT_EQ(outcome(edge_url_from_home(home.path().string()))
                .rfind("error: Cannot read " + expected_path + ": file is larger than", 0),
            0u);
}

TEST(ExplorerEdgeUrl, EmptyHomeReadsRelativeToTheWorkingFolder) {
  TempDir work;
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(work.path());
  EXPECT_EQ(outcome(edge_url_from_home(std::string())),
            "error: Cannot read .velmorrane/velmorrane-installer-profile.json: No such file or directory (os "
            "error 2)");
  write_profile(work, R"({"edge_hostname":"h","edge_public_port":4000})");
  EXPECT_EQ(outcome(edge_url_from_home(std::string())), "http://127.0.0.1:4000/");
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace velmorrane::explorer
