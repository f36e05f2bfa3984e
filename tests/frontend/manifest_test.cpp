/*
 * Checks the built-in front-end constants, the embedded icons and page files, and the helpers that
 * serve them. Each page file must match byte for byte the file read through `read_source`. The
 * window icon is checked pixel by pixel in a 32 by 32 RGBA buffer. The compressed copies must be
 * smaller than their decoded form, and a damaged stream must fail to decode.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>

#include "frontend/manifest.hpp"

namespace vond::frontend {
namespace {

// The page file as the build embeds it: app.js is joined from the view modules into the build
// folder, the others are taken from the sources as they are.
std::string read_source(const std::string& name) {
  // VOND_BINARY_DIR and VOND_SOURCE_DIR come from the build. A file that can't be opened reads as
  // an empty string, which the callers below treat as a failure.
  const std::string dir = name == "app.js" ? std::string(VOND_BINARY_DIR) : std::string(VOND_SOURCE_DIR);
  std::ifstream f(dir + "/frontend/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(Manifest, Values) {
  EXPECT_EQ(kProductName, "Vond");
  EXPECT_EQ(kVersion, "0.7.0");
  EXPECT_EQ(kPackageName, "vond-tray");
  // Four labels, beginning with the product's own protected bundle prefix.
  EXPECT_EQ(std::count(kIdentifier.begin(), kIdentifier.end(), '.'), 3);
  // 16 is the byte length of the prefix literal, so `substr` compares it whole.
  EXPECT_EQ(kIdentifier.substr(0, 16), "ro.brelvak.vond.");
  EXPECT_TRUE(kIdentifier.ends_with(".ui"));
  EXPECT_EQ(kContentSecurityPolicy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:");
  EXPECT_EQ(kEntry, "index.html");
  EXPECT_EQ(kMainWindow.label, "main");
  EXPECT_EQ(kMainWindow.title, "Vond Antivirus");
  EXPECT_EQ(kMainWindow.width, 900);
  EXPECT_EQ(kMainWindow.height, 660);
  EXPECT_EQ(kMainWindow.min_width, 640);
  EXPECT_EQ(kMainWindow.min_height, 480);
  EXPECT_FALSE(kMainWindow.visible);
  EXPECT_TRUE(kMainWindow.center);
}

TEST(Manifest, BundleIconsExistInOrder) {
  // Only the first and last (index 4) entries are pinned by name; the loop requires every entry to
  // exist and be non-empty.
  EXPECT_EQ(kBundleIcons[0], "icons/32x32.png");
  EXPECT_EQ(kBundleIcons[4], "icons/icon.ico");
  for (auto icon : kBundleIcons) EXPECT_FALSE(read_source(std::string(icon)).empty()) << icon;
  // Each format's leading magic bytes confirm that the file's content matches its extension.
  EXPECT_EQ(read_source("icons/32x32.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(read_source("icons/icon.icns").substr(0, 4), "icns");
  EXPECT_EQ(read_source("icons/icon.ico").substr(0, 4), std::string("\0\0\1\0", 4));
}

struct Pixel {
  int x, y;
  uint8_t r, g, b, a;
};
// Makes a failing parameter print as "x,y" instead of as raw bytes.
void PrintTo(const Pixel& p, std::ostream* os) { *os << p.x << "," << p.y; }

class WindowIcon : public ::testing::TestWithParam<Pixel> {};

TEST_P(WindowIcon, Pixel) {
  std::string_view rgba = window_icon_rgba();
  // 4096 bytes is 32 × 32 pixels at four bytes (R, G, B, A) each, stored row by row.
  ASSERT_EQ(rgba.size(), 4096u);
  const Pixel& p = GetParam();
  // Offset of a channel of pixel (x, y) is (y * 32 + x) * 4 + k; for example, (13, 17) starts at
  // (17 * 32 + 13) * 4 = 2228.
  auto at = [&](int k) { return static_cast<uint8_t>(rgba[(p.y * 32 + p.x) * 4 + k]); };
  EXPECT_EQ(at(0), p.r);
  EXPECT_EQ(at(1), p.g);
  EXPECT_EQ(at(2), p.b);
  EXPECT_EQ(at(3), p.a);
}

// The transparent margin, the dark square, the green shield and the white tick.
INSTANTIATE_TEST_SUITE_P(Manifest, WindowIcon,
                         ::testing::Values(Pixel{0, 0, 0, 0, 0, 0}, Pixel{2, 16, 0, 0, 0, 0}, Pixel{16, 29, 0, 0, 0, 0},
                                           Pixel{3, 16, 0x16, 0x1c, 0x23, 255}, Pixel{16, 4, 0x16, 0x1c, 0x23, 255},
                                           Pixel{16, 10, 0x19, 0x9e, 0x5b, 255}, Pixel{16, 22, 0x19, 0x9e, 0x5b, 255},
                                           Pixel{13, 17, 255, 255, 255, 255}));

TEST(WindowIcon, MarginIsTransparent) {
  std::string_view rgba = window_icon_rgba();
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (x < 3 || y < 3 || x > 28 || y > 28) {
        EXPECT_EQ(rgba[(y * 32 + x) * 4 + 3], 0) << x << "," << y;
      }
}

class PageFiles : public ::testing::TestWithParam<const char*> {};

// `page_file` returns a result that holds an optional: ok with a value means the path was served,
// and ok with no value means the path is not a page.
TEST_P(PageFiles, ServedDecompressedAndUnchanged) {
  std::string source = read_source(GetParam());
  ASSERT_FALSE(source.empty()) << GetParam() << " is missing";
  auto served = page_file(std::string("/") + GetParam());
  ASSERT_TRUE(served.ok()) << served.error();
  ASSERT_TRUE(served->has_value());
  EXPECT_EQ(**served, source);
}

INSTANTIATE_TEST_SUITE_P(Manifest, PageFiles, ::testing::Values("index.html", "app.js", "style.css"));

TEST(PageFiles, OnlyTheirOwnPaths) {
  // Only exact "/name" paths match. A bare name, a trailing slash, a change of case, extra
  // slashes, '..' and a non-page file such as an icon all come back ok but empty.
  for (const char* path : {"/", "", "index.html", "/index.html/", "/INDEX.HTML", "/icons/32x32.png", "/../index.html",
                           "//index.html"}) {
    auto served = page_file(path);
    ASSERT_TRUE(served.ok());
    EXPECT_FALSE(served->has_value()) << path;
  }
}

TEST(PageFiles, KeptCompressed) {
  for (const auto& f : compressed_page_files()) {
    auto plain = brotli_decode(f.bytes);
    ASSERT_TRUE(plain.ok()) << f.name;
    // The compressed bytes must be strictly shorter than the decoded text.
    EXPECT_LT(f.bytes.size(), plain->size()) << f.name;
  }
}

TEST(Brotli, BrokenStreamsFail) {
  const auto files = compressed_page_files();
  // The test is skipped, not failed, when no page file is stored compressed.
  if (files.empty()) GTEST_SKIP();
  std::string whole(files[0].bytes);
  // A stream cut in half, a stream with a trailing byte, and random bytes must each fail rather
  // than yield partial text.
  EXPECT_FALSE(brotli_decode(whole.substr(0, whole.size() / 2)).ok());
  EXPECT_FALSE(brotli_decode(whole + "x").ok());
  EXPECT_FALSE(brotli_decode("\xff\xff\xff\xff garbage").ok());
  auto empty = brotli_decode("\x3b");  // the empty stream
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, "");
}

TEST(ContentTypes, ByExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/style.css"), "text/css; charset=utf-8");
  // Any path whose extension is not one of the three page types gets the generic binary type.
  EXPECT_EQ(content_type_for("/x"), "application/octet-stream");
}

}  // namespace
}  // namespace vond::frontend
