/*
 * Tests how image lookups turn an aircraft's registration, address or type into a web path,
 * answering only when a regular file of that name exists in the configured folder. Each test
 * builds its folders inside a TempDir and creates the image files with touch, so every result
 * depends only on what is on disk.
 */
#include "tracking/ImageLookup.h"

#include "tracking/TrackingDbSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

// Creates or overwrites the file with one byte; the content is never read, only whether the file
// exists.
void touch(const std::string& path) {
    std::ofstream(path) << "x";
}

}  // namespace

TEST(ImageLookupTest, AnswersOnlyForFilesThatExist) {
    TempDir dir;
    const std::string pictures = dir.file("pictures");
    const std::string silhouettes = dir.file("silhouettes");
    mkdir(pictures.c_str(), 0755);
    mkdir(silhouettes.c_str(), 0755);
    touch(pictures + "/G-ABCD.jpg");
    touch(pictures + "/4CA2D1.jpg");
    touch(pictures + "/0004A5.jpg");
    touch(silhouettes + "/A320.bmp");
    mkdir((silhouettes + "/B738.bmp").c_str(), 0755);  // a folder, not a file
    // The silhouette folder is passed first and the pictures folder second.
    const ImageLookup lookup(silhouettes, pictures);

    struct Case {
        const char* registration;
        uint32_t address;
        const char* url;
    };
    // A file named after the registration wins; otherwise the address is tried as six upper-case
    // hex digits, so 0x0004A5 looks for 0004A5.jpg. An address of 0 is never tried, and a
    // registration holding a slash, a drive colon, a backslash or a newline finds nothing, even
    // where the path would reach an existing file.
    const Case pictureCases[] = {
        {"G-ABCD", 0x4CA2D1, "/img/aircrafts/G-ABCD.jpg"},
        {"EI-XYZ", 0x4CA2D1, "/img/aircrafts/4CA2D1.jpg"},  // no file for the registration
        {"", 0x4CA2D1, "/img/aircrafts/4CA2D1.jpg"},        // NULL registration
        {"", 0x0004A5, "/img/aircrafts/0004A5.jpg"},        // leading zeros
        {"EI-XYZ", 0, ""},                                  // no address to try
        {"../pictures/G-ABCD", 0, ""},                      // names that could leave the folder
        {"sub/G-ABCD", 0, ""},
        {"C:G-ABCD", 0, ""},
        {"G-AB\\CD", 0, ""},
        {"G-ABCD\n", 0, ""},
    };
    for (const auto& c : pictureCases) {
        SCOPED_TRACE(c.registration);
        EXPECT_EQ(lookup.pictureUrl(c.registration, c.address), c.url);
    }
    EXPECT_EQ(lookup.silhouetteUrl("A320"), "/img/silhouettes/A320.bmp");
    // B738.bmp exists, but as a folder, so it gives no URL.
    EXPECT_EQ(lookup.silhouetteUrl("B738"), "");
    EXPECT_EQ(lookup.silhouetteUrl("A388"), "");
    EXPECT_EQ(lookup.silhouetteUrl("../silhouettes/A320"), "");
}

TEST(ImageLookupTest, WithoutFoldersNothingIsFound) {
    TempDir dir;
    touch(dir.file("G-ABCD.jpg"));
    touch(dir.file("A320.bmp"));
    // Empty folder paths and folders that do not exist both give empty results rather than
    // failing.
    const ImageLookup lookup("", "");
    EXPECT_EQ(lookup.pictureUrl("G-ABCD", 0x4CA2D1), "");
    EXPECT_EQ(lookup.silhouetteUrl("A320"), "");
    const ImageLookup missing(dir.file("none"), dir.file("none"));
    EXPECT_EQ(missing.pictureUrl("G-ABCD", 0x4CA2D1), "");
    EXPECT_EQ(missing.silhouetteUrl("A320"), "");
}
