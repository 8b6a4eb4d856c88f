// What each program's application bundle says about it: taken from the
// program's own context, and written as a property list that quotes every
// value.
#include <gtest/gtest.h>

#include "explorer/context.hpp"
#include "startup.hpp"
#include "velmorrane/shell/bundle.hpp"

namespace velmorrane::shell {
namespace {

// Builds both programs' contexts with their real builders and compares them with literal values,
// then checks the fields that bundle_info derives from the same context. A change to a program's
// name, description, version or icon list has to be made here too.
TEST(BundleInfo, EachProgramDescribesItselfFromItsContext) {
  auto explorer =
      explorer::application_context_builder(explorer::embedded_page_files(), explorer::default_window_icon());
  // The explorer's builder can fail, so its result is checked before the shell context is copied
  // into the rows below.
  ASSERT_TRUE(explorer.ok()) << explorer.error();
  struct Row {
    std::string program;
    AppContext context;
    PackageInformation package;
    std::string icon_source;
    std::string first_icon;
  };
  const std::vector<Row> rows = {
      {"explorer",
       explorer->shell,
       {"Velmorrane",
        {0, 1, 0, {}, {}},
        "The Velmorrane team",
        "Velmorrane home server file explorer",
        "velmorrane-explorer"},
       "../../installer-gui/app/icons/icon.icns",
       "../../installer-gui/app/icons/32x32.png"},
      {"installer",
       installer::application_context_builder(),
       {"Velmorrane Installer",
        {0, 1, 0, {}, {}},
        "The Velmorrane team",
        "Velmorrane cross-platform triangle installer",
        "velmorrane-installer-gui"},
       "icons/icon.icns",
       "icons/32x32.png"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.program);
    const auto& got = row.context.package;
    EXPECT_EQ(got.name, row.package.name);
    EXPECT_EQ((std::vector<std::uint64_t>{got.version.major, got.version.minor, got.version.patch}),
              (std::vector<std::uint64_t>{0, 1, 0}));
    EXPECT_TRUE(got.version.pre_release.empty() && got.version.build_metadata.empty());
    EXPECT_EQ(got.authors, row.package.authors);
    EXPECT_EQ(got.description, row.package.description);
    EXPECT_EQ(got.package_name, row.package.package_name);
    // An ASSERT, because front() below must not be called on an empty list.
    ASSERT_EQ(row.context.bundle_icons.size(), 5u);
    EXPECT_EQ(row.context.bundle_icons.front(), row.first_icon);
    // The bundle's icon comes from the .icns file, not from the first entry of the list, which is
    // a PNG.
    EXPECT_EQ(bundle_icon_source(row.context), row.icon_source);

    auto bundle = bundle_info(row.context);
    EXPECT_EQ(bundle.identifier, row.context.identifier);
    EXPECT_EQ(bundle.name, row.package.name);
    // With no pre-release or build part, the numbers 0, 1 and 0 are simply joined by dots.
    EXPECT_EQ(bundle.version, "0.1.0");
    EXPECT_EQ(bundle.executable, row.package.package_name);
    // Only the file name remains of the source path: ../../installer-gui/app/icons/icon.icns gives
    // icon.icns.
    EXPECT_EQ(bundle.icon_file, "icon.icns");
    EXPECT_EQ(bundle.minimum_system_version, "10.13");
  }
}

// Markup characters in a value must become entities, and each only once: escaping & after < would
// turn &lt; into &amp;lt;. Double quotes need no escape in element text and stay as they are.
TEST(BundleInfo, ThePlistQuotesEveryValue) {
  BundleInfo bundle{.identifier = "app.example",
                    .name = "A <b> & \"c\"",
                    .version = "1.2.3",
                    .executable = "prog",
                    .icon_file = "icon.icns",
                    .minimum_system_version = "10.13"};
  auto plist = render_bundle_info_plist(bundle);
  EXPECT_EQ(plist.rfind(std::string(PLIST_HEADER), 0), 0u);
  EXPECT_NE(plist.find("  <key>CFBundleName</key><string>A &lt;b&gt; &amp; \"c\"</string>\n"),
            std::string::npos)
      << plist;
  EXPECT_NE(plist.find("  <key>CFBundleExecutable</key><string>prog</string>\n"), std::string::npos);
  // Searches the whole plist, so the raw name may not appear under another key either.
  EXPECT_EQ(plist.find("<b>"), std::string::npos);
}

}  // namespace
}  // namespace velmorrane::shell
