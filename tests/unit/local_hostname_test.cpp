#include "self_hosted/local_hostname.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "hosts_sandbox.hpp"
#include "process_test_support.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::self_hosted {
namespace {

using testing::HostsSandbox;
using testing::ScopedEnv;

constexpr const char* BEGIN = "# BEGIN Velmorrane Installer";
constexpr const char* END = "# END Velmorrane Installer";
constexpr const char* EMPTY = "Hostname cannot be empty.";
constexpr const char* TOO_LONG = "Hostname is too long (max 253 characters).";
constexpr const char* SEPARATORS = "Hostname must not contain spaces, slashes, or port numbers.";
constexpr const char* EMPTY_LABEL = "Hostname contains an empty label.";
constexpr const char* LONG_LABEL = "Each hostname label must be at most 63 characters.";
constexpr const char* LABEL_CHARS =
    "Hostname labels may contain letters, digits, and hyphens (not at the ends).";

// A name of exactly `bytes` bytes made of 63-byte labels.
std::string name_of_length(size_t bytes) {
  std::string name;
  while (name.size() < bytes) {
    if (!name.empty()) name += '.';
    // Each label takes 63 bytes or what is left. For 253 the labels are 63, 63, 63 and 61 bytes
    // with three dots between them; for 254 the last has 62, so the total length is the one rule
    // broken.
    name += std::string(std::min<size_t>(63, bytes - name.size()), 'a');
  }
  return name;
}

TEST(EdgeHostname, NormalFormTrimsDropsTrailingDotsAndLowersAllOfUnicode) {
  struct Case {
    std::string input, normal;
  };
  // Trimming comes before the dots are dropped, or the spaces after Home.Example.. would shield
  // its dots. Lowering can lengthen a name: the two bytes of İ become three, so the result may be
  // longer than the input.
  const Case cases[] = {
      {"  Home.Example..  ", "home.example"},
      {"\t\xE2\x80\x83MyMac.LOCALHOST.\n", "mymac.localhost"},  // em space, tab, newline
      {"\xC3\x84PFEL.LOCALHOST", "\xC3\xA4pfel.localhost"},     // Ä → ä
      {"\xCE\xA3\xCE\xA9", "\xCF\x83\xCF\x89"},                 // ΣΩ → σω
      {"\xC4\xB0", "i\xCC\x87"},                                // İ → i + combining dot (full mapping)
      {"...", ""},
      {"a.b.", "a.b"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_edge_hostname(c.input), c.normal) << c.input;
}

TEST(EdgeHostname, ValidationGivesTheFirstBrokenRule) {
  struct Case {
    std::string input;
    const char* error;  // nullptr: valid
    std::string normal;
  };
  // Rules are tried in a fixed order: empty, total length, separators, then the labels from the
  // left. The row with two dots and spaces is trimmed to ". .", loses its last dot and still holds
  // a space, so it breaks the separator rule and does not count as empty. A space inside a name is
  // a separator, but a tab falls through to the label rule.
  const Case cases[] = {
      {"  My-Home.LOCALHOST..", nullptr, "my-home.localhost"},
      {"velmorrane.localhost", nullptr, "velmorrane.localhost"},
      {"a1-b2.example", nullptr, "a1-b2.example"},
      {name_of_length(253), nullptr, name_of_length(253)},
      {std::string(63, 'x') + ".test", nullptr, std::string(63, 'x') + ".test"},
      {"", EMPTY, ""},
      {"  . . ", SEPARATORS, ""},
      {" ..", EMPTY, ""},
      {name_of_length(254), TOO_LONG, ""},
      {name_of_length(254) + ":80", TOO_LONG, ""},  // length is checked before characters
      {"home:8080", SEPARATORS, ""},
      {"home/path", SEPARATORS, ""},
      {"my home", SEPARATORS, ""},
      {".home", EMPTY_LABEL, ""},
      {"home..lan", EMPTY_LABEL, ""},
      {std::string(64, 'x') + ".test", LONG_LABEL, ""},
      {"my\thome", LABEL_CHARS, ""},
      {"my_home", LABEL_CHARS, ""},
      {"-home.lan", LABEL_CHARS, ""},
      {"home-.lan", LABEL_CHARS, ""},
      {"h\xC3\xB6me.lan", LABEL_CHARS, ""},
      {"ok.-bad-.x..y", LABEL_CHARS, ""},  // labels are checked left to right
  };
  for (const auto& c : cases) {
    auto got = validate_edge_hostname(c.input);
    if (c.error == nullptr) {
      ASSERT_TRUE(got.ok()) << c.input << ": " << got.error();
      EXPECT_EQ(*got, c.normal);
    } else {
      ASSERT_FALSE(got.ok()) << c.input;
      EXPECT_EQ(got.error(), c.error) << c.input;
    }
  }
}

TEST(EdgeHostname, WhichNamesNeedAHostsEntryAndWhichReachThisComputer) {
  struct Case {
    std::string host;
    bool register_in_hosts;
    bool loopback;
  };
  const Case cases[] = {
      {"", false, false},
      {"localhost", false, true},
      {"LocalHost..", false, true},
      {"127.0.0.1", false, true},
      {"127.8.9.10", false, true},
      {"10.0.0.1", false, false},
      {"0.0.0.0", false, false},
      {"::1", false, true},
      {"0:0:0:0:0:0:0:1", false, true},
      {"::", false, false},
      {"fe80::1", false, false},
      {"velmorrane.localhost", true, true},
      {"My.Mac.Localhost.", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(should_register_in_hosts(c.host), c.register_in_hosts) << c.host;
    EXPECT_EQ(hostname_resolves_to_loopback(c.host), c.loopback) << c.host;
  }
  EXPECT_TRUE(should_register_in_hosts("home.example"));
}

TEST(EdgeHostname, LegacyNameMovesToTheDefault) {
  // The old name is recognised after normalising, so spaces and a trailing dot do not hide it.
  // Another valid name comes back in normal form, an invalid one exactly as given.
  EXPECT_EQ(migrate_legacy_edge_hostname(std::string(" ") + std::string(LEGACY_EDGE_HOSTNAME) + ". "),
            DEFAULT_EDGE_HOSTNAME);
  EXPECT_EQ(migrate_legacy_edge_hostname("Other.Name."), "other.name");
  EXPECT_EQ(migrate_legacy_edge_hostname("not valid!"), "not valid!");
}

TEST(EdgeHostname, UrlsAndGatewayOrigins) {
  EXPECT_EQ(edge_public_base_url(" Home.LOCALHOST. ", 35480), "http://home.localhost:35480");
  EXPECT_EQ(health_check_url("127.0.0.1", 35480), "http://127.0.0.1:35480/api/health");
  EXPECT_EQ(gateway_cors_allowed_origins("Home.localhost", 35480),
            (std::vector<std::string>{"http://127.0.0.1:35480", "http://home.localhost:35480"}));
  EXPECT_EQ(gateway_cors_allowed_origins("127.0.0.1", 35480),
            (std::vector<std::string>{"http://127.0.0.1:35480"}));
}

// --- The hosts block as text ---------------------------------------------

std::string block(std::initializer_list<std::string> entries) {
  std::string out = std::string(BEGIN) + "\n";
  for (const auto& e : entries) out += "127.0.0.1 " + e + "\n";
  return out + END + "\n";
}

TEST(HostsBlock, AddingANameToVariousFiles) {
  const std::string base = "127.0.0.1 localhost\n::1 localhost\n";
  struct Case {
    const char* what;
    std::string before, host, after;
  };
  // Adding drops blank lines at the end of the file, puts one blank line between existing text and
  // a new block, and ends lines with a single newline even where the file had CRLF. An existing
  // block is extended in place, so nothing is put before it: a begin marker on the last line gets
  // its entry and end marker directly. A block with no entry left is not reused but removed with
  // its comments, and a new one is written.
  const Case cases[] = {
      {"empty file", "", "a.localhost", block({"a.localhost"})},
      {"file without a block", base, "a.localhost", base + "\n" + block({"a.localhost"})},
      {"no final newline", "127.0.0.1 localhost", "a.localhost",
       "127.0.0.1 localhost\n\n" + block({"a.localhost"})},
      {"trailing blank lines dropped", base + "\n\n  \n", "a.localhost",
       base + "\n" + block({"a.localhost"})},
      {"CRLF lines", "127.0.0.1 localhost\r\n", "a.localhost",
       "127.0.0.1 localhost\n\n" + block({"a.localhost"})},
      {"second name goes before the end marker", base + "\n" + block({"a.localhost"}), "b.localhost",
       base + "\n" + block({"a.localhost", "b.localhost"})},
      {"block without end marker gains one", base + "\n" + BEGIN + "\n127.0.0.1 a.localhost\n", "b.localhost",
       base + "\n" + block({"a.localhost", "b.localhost"})},
      {"begin marker on the last line", base + BEGIN, "b.localhost", base + block({"b.localhost"})},
      {"an entry outside the block is the user's and stays", "127.0.0.1 b.localhost\n" + base, "b.localhost",
       "127.0.0.1 b.localhost\n" + base + "\n" + block({"b.localhost"})},
      {"markers with white space count when rewriting",
       base + "\n  " + BEGIN + " \n127.0.0.1 a.localhost\n " + END + "\t\n", "b.localhost",
       base + "\n  " + BEGIN + " \n127.0.0.1 a.localhost\n127.0.0.1 b.localhost\n " + END + "\t\n"},
      {"an emptied block is replaced by a fresh one", base + "\n" + BEGIN + "\n# kept?\n" + END + "\n\n",
       "b.localhost", base + "\n" + block({"b.localhost"})},
      {"content after the block stays", block({"a.localhost"}) + "10.0.0.1 nas\n", "b.localhost",
       block({"a.localhost", "b.localhost"}) + "10.0.0.1 nas\n"},
  };
  for (const auto& c : cases) {
    std::string after = add_hosts_entry(c.before, c.host);
    EXPECT_EQ(after, c.after) << c.what;
    // The presence test takes only exact markers, so padded ones never count.
    bool exact_markers =
        after.find(std::string("\n") + BEGIN + "\n") != std::string::npos || after.rfind(BEGIN, 0) == 0;
    EXPECT_EQ(hosts_text_has_entry(after, c.host), exact_markers) << c.what;
  }
}

TEST(HostsBlock, RemovingANameFromVariousFiles) {
  const std::string base = "127.0.0.1 localhost\n";
  struct Case {
    const char* what;
    std::string before, host, after;
  };
  // A block goes as a whole once no entry is left in it, along with its comments and the blank
  // lines after it; a blank line before it stays if other text follows. In the first row that
  // leaves a single empty line between localhost and nas. Without an end marker the entry goes but
  // the begin marker stays. A file that is changed also gets a final newline, as the last row
  // shows.
  const Case cases[] = {
      {"only name: whole block and the blank lines after it go",
       base + "\n" + block({"a.localhost"}) + "\n\n10.0.0.1 nas\n", "a.localhost", base + "\n10.0.0.1 nas\n"},
      {"one of two names", base + "\n" + block({"a.localhost", "b.localhost"}), "a.localhost",
       base + "\n" + block({"b.localhost"})},
      {"entry with white space around it", base + BEGIN + "\n  127.0.0.1 a.localhost \n" + END + "\n",
       "a.localhost", base},
      {"the same text outside the block stays", base + "\n" + block({"localhost", "b.localhost"}),
       "localhost", base + "\n" + block({"b.localhost"})},
      {"only the exact entry text counts", "127.0.0.1\ta.localhost\n", "a.localhost",
       "127.0.0.1\ta.localhost\n"},
      {"name absent: text unchanged", base + "\n" + block({"b.localhost"}), "a.localhost",
       base + "\n" + block({"b.localhost"})},
      {"comments inside an emptied block", base + BEGIN + "\n# note\n127.0.0.1 a.localhost\n" + END + "\n",
       "a.localhost", base},
      {"two emptied blocks", block({"a.localhost"}) + "\n" + block({"a.localhost"}) + base, "a.localhost",
       base},
      {"block without end marker stays", base + BEGIN + "\n127.0.0.1 a.localhost\n", "a.localhost",
       base + BEGIN + "\n"},
      {"everything removed", block({"a.localhost"}), "a.localhost", ""},
      {"no final newline", base + block({"a.localhost"}) + "10.0.0.1 nas", "a.localhost",
       base + "10.0.0.1 nas\n"},
  };
  for (const auto& c : cases) {
    std::string after = remove_hosts_block(c.before, c.host);
    EXPECT_EQ(after, c.after) << c.what;
    EXPECT_FALSE(hosts_text_has_entry(after, c.host)) << c.what;
  }
}

// Only the entry as the installer writes it is taken away: outside our
// blocks nothing goes, and inside one a line mapping the name to another
// address is the user's.
TEST(HostsBlock, RemovingANameKeepsTheUsersLines) {
  const std::string base = "127.0.0.1 localhost\n";
  // Each text must come back byte for byte, padding and tabs included, since none has the exact
  // entry inside a block. The last row maps two names in one line, which does not count as the
  // entry for one.
  const std::string kept[] = {
      "127.0.0.1 a.localhost\n" + base,
      "  127.0.0.1 a.localhost \n" + base,
      base + "\n" + block({"b.localhost"}) + "127.0.0.1 a.localhost\n",
      base + BEGIN + "\n10.9.9.9 a.localhost\n",  // no end marker: the rest of the file
      base + BEGIN + "\n127.0.0.2\ta.localhost\n" + END + "\n",
      base + BEGIN + "\n127.0.0.1 a.localhost b.localhost\n" + END + "\n",
  };
  for (const auto& text : kept) EXPECT_EQ(remove_hosts_block(text, "a.localhost"), text) << text;
  EXPECT_EQ(remove_hosts_block(base + BEGIN + "\n10.9.9.9 a.localhost\n127.0.0.1 a.localhost\n" + END + "\n",
                               "a.localhost"),
            base + BEGIN + "\n10.9.9.9 a.localhost\n" + END + "\n");
}

TEST(HostsBlock, AddThenRemoveGivesBackTheFile) {
  // The files with content end in a newline and have no blank lines at the end, because adding
  // would drop those and the round trip could not restore them. The blank line put before the
  // block goes again when the block was the last thing in the file.
  const std::string files[] = {
      "",
      "127.0.0.1 localhost\n",
      "127.0.0.1 localhost\n\n# comment\n10.0.0.1 nas\n",
  };
  for (const auto& original : files) {
    std::string with = add_hosts_entry(original, "velmorrane.localhost");
    EXPECT_EQ(remove_hosts_block(with, "velmorrane.localhost"), original) << original;
    std::string with_two = add_hosts_entry(with, "b.localhost");
    EXPECT_TRUE(hosts_text_has_entry(with_two, "velmorrane.localhost"));
    EXPECT_EQ(remove_hosts_block(remove_hosts_block(with_two, "b.localhost"), "velmorrane.localhost"),
              original);
  }
}

TEST(HostsBlock, PresenceNeedsTheExactMarkersAndLooksOnlyInsideTheBlock) {
  struct Case {
    const char* what;
    std::string text;
    bool present;
  };
  // The first field is the address and may be any; the name is looked for after it, so a line with
  // a further name counts and a line holding the name alone does not. The Unicode row splits its
  // literals after the byte escapes, as a and e are hex digits and would otherwise be read as part
  // of the escape.
  const Case cases[] = {
      {"in the block", block({"a.localhost"}), true},
      {"any address, any white space", std::string(BEGIN) + "\n  ::1\t a.localhost  extra\n" + END + "\n",
       true},
      {"no final newline, no end marker", std::string(BEGIN) + "\n127.0.0.1 a.localhost", true},
      // No-break and ideographic spaces count as white space too.
      {"Unicode white space between the fields",
       std::string(BEGIN) +
           "\n127.0.0.1\xC2\xA0"
           "a.localhost\xE3\x80\x80"
           "extra\n" +
           END + "\n",
       true},
      {"CRLF lines", std::string(BEGIN) + "\r\n127.0.0.1 a.localhost\r\n" + END + "\r\n", true},
      {"outside the block", "127.0.0.1 a.localhost\n" + block({"b.localhost"}), false},
      {"after the block", block({"b.localhost"}) + "127.0.0.1 a.localhost\n", false},
      {"no block at all", "127.0.0.1 a.localhost\n", false},
      {"indented begin marker", std::string(" ") + BEGIN + "\n127.0.0.1 a.localhost\n" + END + "\n", false},
      {"commented out", std::string(BEGIN) + "\n# 127.0.0.1 a.localhost\n" + END + "\n", false},
      {"name in first field only", std::string(BEGIN) + "\na.localhost\n" + END + "\n", false},
      {"other name", block({"a.localhost.other"}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(hosts_text_has_entry(c.text, "a.localhost"), c.present) << c.what;
}

// --- The hosts file ---------------------------------------------------------

TEST(HostsFile, EnsureAddsOnceAndRemoveTakesItAway) {
  HostsSandbox box;
  const std::string original = "127.0.0.1 localhost\n";
  box.write_hosts(original);

  ASSERT_TRUE(ensure_hosts_mapping("  Velmorrane.LOCALHOST. ", box.paths()).ok());
  EXPECT_EQ(box.hosts(), original + "\n" + block({"velmorrane.localhost"}));
  EXPECT_TRUE(hosts_entry_present("VELMORRANE.localhost", box.paths()));

  // Already present: the file is not rewritten, even when the prompt would fail.
  {
    // With the prompt set to fail, success means that no write was tried. The variable must be
    // gone before the removal below, which does have to write; the braces see to that.
    ScopedEnv decline("VELMORRANE_TEST_OSASCRIPT_DECLINE", "1");
    EXPECT_TRUE(ensure_hosts_mapping("velmorrane.localhost", box.paths()).ok());
  }

  ASSERT_TRUE(remove_hosts_mapping("Velmorrane.localhost.", box.paths()).ok());
  EXPECT_EQ(box.hosts(), original);
  EXPECT_FALSE(hosts_entry_present("velmorrane.localhost", box.paths()));
  EXPECT_TRUE(box.temp_files().empty());
}

// A block without its end marker, then the user's own mapping of the name:
// installing finds the name present and removing leaves the user's line.
TEST(HostsFile, InstallAndRemovalKeepTheUsersOwnLineForTheName) {
  HostsSandbox box;
  const std::string original = "127.0.0.1 localhost\n\n" + std::string(BEGIN) + "\n10.9.9.9 home.localhost\n";
  box.write_hosts(original);
  ASSERT_TRUE(ensure_hosts_mapping("home.localhost", box.paths()).ok());
  ASSERT_TRUE(remove_hosts_mapping("home.localhost", box.paths()).ok());
  EXPECT_EQ(box.hosts(), original);
}

// The hosts file is a link to a file another tool manages: the link stays,
// and that file gets the entry and loses it again.
TEST(HostsFile, ALinkedHostsFileStaysALinkAndItsFileGetsTheEntry) {
  HostsSandbox box;
  const std::filesystem::path managed = box.root() / "managed" / "hosts";
  std::filesystem::create_directories(managed.parent_path());
  const std::string original = "127.0.0.1 localhost\n";
  ASSERT_TRUE(write_file_atomic(managed, original).ok());
  std::filesystem::create_symlink(managed, box.paths().hosts_file);

  ASSERT_TRUE(ensure_hosts_mapping("velmorrane.localhost", box.paths()).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(box.paths().hosts_file));
  EXPECT_EQ(read_file(managed).value_or(""), original + "\n" + block({"velmorrane.localhost"}));
  EXPECT_TRUE(hosts_entry_present("velmorrane.localhost", box.paths()));

  ASSERT_TRUE(remove_hosts_mapping("velmorrane.localhost", box.paths()).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(box.paths().hosts_file));
  EXPECT_EQ(read_file(managed).value_or(""), original);
}

TEST(HostsFile, NamesWithoutAnEntryAreNeverWritten) {
  HostsSandbox box;
  box.write_hosts("x\n");
  ScopedEnv decline("VELMORRANE_TEST_OSASCRIPT_DECLINE", "1");
  // The empty name is accepted here although validate_edge_hostname refuses it: a name that needs
  // no entry is done with before its validity matters.
  for (const char* host : {"localhost", "127.0.0.1", "::1", "10.1.2.3", ""})
    EXPECT_TRUE(ensure_hosts_mapping(host, box.paths()).ok()) << host;
  EXPECT_EQ(ensure_hosts_mapping("bad_name", box.paths()).error(), LABEL_CHARS);
  // Nothing to remove: no prompt is needed.
  EXPECT_TRUE(remove_hosts_mapping("velmorrane.localhost", box.paths()).ok());
  EXPECT_EQ(box.hosts(), "x\n");
}

TEST(HostsFile, UnreadableFilesAreNeverRewritten) {
  HostsSandbox box;
  // Missing file.
  auto missing = ensure_hosts_mapping("a.localhost", box.paths());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to read hosts file: No such file or directory");
  // Installing must fail, since a file that cannot be read cannot be extended without losing what
  // it holds, but removal succeeds: with no file there is nothing to take out. Neither of them
  // creates the file.
  EXPECT_TRUE(remove_hosts_mapping("a.localhost", box.paths()).ok());
  EXPECT_FALSE(hosts_entry_present("a.localhost", box.paths()));
  EXPECT_FALSE(std::filesystem::exists(box.paths().hosts_file));

  // Not UTF-8.
  const std::string latin1 = std::string(BEGIN) + "\n127.0.0.1 a.localhost\n" + END + "\n# caf\xE9\n";
  // The byte E9 followed by a newline is not UTF-8. The block itself holds a.localhost between
  // exact markers, so the lookup below would say yes if it read past the bad byte, and the removal
  // would have a line to take.
  box.write_hosts(latin1);
  auto bad = ensure_hosts_mapping("b.localhost", box.paths());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("Failed to read hosts file: ", 0), 0u);
  EXPECT_TRUE(remove_hosts_mapping("a.localhost", box.paths()).ok());
  EXPECT_FALSE(hosts_entry_present("a.localhost", box.paths()));
  EXPECT_EQ(box.hosts(), latin1);
}

// A FIFO, a folder or a huge file in the hosts file's place is an error at
// once (the settings are read on the main thread), never a hang, never read
// whole, never rewritten.
TEST(HostsFile, NoRegularFileOrOneOverTheBoundIsAnErrorAtOnce) {
  namespace fs = std::filesystem;
  auto rows = velmorrane::testing::fifo_and_huge_file(MAX_HOSTS_FILE_BYTES);
  rows.push_back({"a folder", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory"});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HostsSandbox box;
    row.make(box.paths().hosts_file);
    // symlink_status asks for the type without opening the path; opening a FIFO to read would wait
    // for a writer.
    const auto kind = fs::symlink_status(box.paths().hosts_file).type();
    auto read = read_hosts_file(box.paths());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "Failed to read hosts file: " + row.fault);
    EXPECT_FALSE(hosts_entry_present("a.localhost", box.paths()));
    EXPECT_EQ(ensure_hosts_mapping("a.localhost", box.paths()).error(), read.error());
    EXPECT_EQ(fs::symlink_status(box.paths().hosts_file).type(), kind) << "left as it was";
  }
}

TEST(HostsFile, DeclinedPromptIsReportedAndChangesNothing) {
  HostsSandbox box;
  // The block holds a.localhost, so the removal has something to take out and really reaches the
  // prompt; for a name that is absent it would succeed without asking.
  const std::string with_block = "127.0.0.1 localhost\n\n" + block({"a.localhost"});
  box.write_hosts(with_block);
  ScopedEnv decline("VELMORRANE_TEST_OSASCRIPT_DECLINE", "1");
  const char* approval = "Administrator approval is required to register the hostname in /etc/hosts.";
  EXPECT_EQ(ensure_hosts_mapping("b.localhost", box.paths()).error(), approval);
  EXPECT_EQ(remove_hosts_mapping("a.localhost", box.paths()).error(), approval);
  EXPECT_EQ(box.hosts(), with_block);
  EXPECT_TRUE(box.temp_files().empty());
}

// The hosts file a Mac ships with, plus a space-separated localhost line as
// users and tools write it.
const std::string STOCK_MACOS_HOSTS =
    "##\n"
    "# Host Database\n"
    "#\n"
    "# localhost is used to configure the loopback interface\n"
    "# when the system is booting.  Do not change this entry.\n"
    "##\n"
    "127.0.0.1\tlocalhost\n"
    "255.255.255.255\tbroadcasthost\n"
    "::1             localhost\n"
    "127.0.0.1 localhost\n";

TEST(HostsFile, AStockFileSurvivesInstallAndRemovalForEveryAcceptedName) {
  const char* names[] = {
      "localhost",           "LocalHost.",   "127.0.0.1", "broadcasthost", "velmorrane.localhost",
      "edge.velmorrane.app", "my-mac.local", "a"};
  // A block left by an earlier installation holds another name.
  const std::string starts[] = {STOCK_MACOS_HOSTS, STOCK_MACOS_HOSTS + "\n" + block({"earlier.localhost"})};
  for (const char* name : names) {
    for (const auto& original : starts) {
      SCOPED_TRACE(std::string(name) + " over:\n" + original);
      ASSERT_TRUE(validate_edge_hostname(name).ok());
      HostsSandbox box;
      box.write_hosts(original);

      ASSERT_TRUE(ensure_hosts_mapping(name, box.paths()).ok());
      const std::string installed = box.hosts();
      // The stock lines mix tabs and runs of spaces, so comparing the whole prefix shows that
      // adding does not reformat them.
      EXPECT_EQ(installed.substr(0, STOCK_MACOS_HOSTS.size()), STOCK_MACOS_HOSTS);
      EXPECT_EQ(hosts_entry_present(name, box.paths()), should_register_in_hosts(name));

      ASSERT_TRUE(remove_hosts_mapping(name, box.paths()).ok());
      EXPECT_EQ(box.hosts(), original);
    }
  }
}

// --- The settings answer ---------------------------------------------------

TEST(SelfHostedSettings, LoopbackHostGivesOneAddressEverywhere) {
  HostsSandbox box;
  box.write_hosts("127.0.0.1 localhost\n");
  // The host is an address, so the public, client and loopback URLs agree. It resolves locally
  // without an entry in the hosts file, which is why the two flags differ.
  auto s = build_settings("127.0.0.1", 35480, PdsProvider::Bluesky, std::nullopt, box.paths());
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->edge_public_url, "http://127.0.0.1:35480");
  EXPECT_EQ(s->client_edge_url, "http://127.0.0.1:35480");
  EXPECT_EQ(s->loopback_edge_url, "http://127.0.0.1:35480");
  EXPECT_TRUE(s->hostname_resolves_locally);
  EXPECT_FALSE(s->hosts_registered);
}

TEST(SelfHostedSettings, JsonOfALegacyNameWithTheHostsEntryAndACustomPds) {
  HostsSandbox box;
  // The file holds the default name, while the call below passes the old one with a trailing dot.
  // hosts_registered comes out true because the name is migrated before the lookup.
  box.write_hosts(block({std::string(DEFAULT_EDGE_HOSTNAME)}));
  auto s = build_settings(std::string(LEGACY_EDGE_HOSTNAME) + ".", 35480, PdsProvider::Custom,
                          std::string("  PDS.Example.org/  "), box.paths());
  ASSERT_TRUE(s.ok()) << s.error();
  // customPdsUrl keeps what was typed apart from the spaces around it, while pdsPublicUrl is
  // lowered, gets https and loses its slash.
  Json expected = {
      {"edge_hostname", "velmorrane.localhost"},
      {"default_edge_hostname", "velmorrane.localhost"},
      {"edge_public_url", "http://velmorrane.localhost:35480"},
      {"client_edge_url", "http://velmorrane.localhost:35480"},
      {"loopback_edge_url", "http://127.0.0.1:35480"},
      {"hostname_resolves_locally", true},
      {"hosts_registered", true},
      {"pds",
       {{"provider", "custom"},
        {"customPdsUrl", "PDS.Example.org/"},
        {"summary", "Custom PDS at https://pds.example.org."},
        {"appviewUrl", std::string(BLUESKY_APPVIEW_URL)},
        {"pdsPublicUrl", "https://pds.example.org"}}},
  };
  // Comparing the printed text makes the order of the members count as well.
  EXPECT_EQ(to_pretty_json(self_hosted_settings_to_json(*s)), to_pretty_json(expected));
}

TEST(SelfHostedSettings, FailuresOfTheHostAndOfThePds) {
  // No hosts file is written, as both calls fail on their arguments. A path after the host is
  // refused, although the single trailing slash in the test above was accepted.
  HostsSandbox box;
  EXPECT_EQ(build_settings("bad host", 35480, PdsProvider::Bluesky, std::nullopt, box.paths()).error(),
            SEPARATORS);
  EXPECT_EQ(
      build_settings("ok.localhost", 35480, PdsProvider::Custom, std::string("https://x/y"), box.paths())
          .error(),
      "PDS URL should be the service root only (no path).");
}

}  // namespace
}  // namespace velmorrane::self_hosted
