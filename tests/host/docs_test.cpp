// The companion-app guide holds the numbers of the layouts the layer reads, and not others.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "panels/frame_source_layout.h"
#include "sim/telemetry_layout.h"

namespace {

// Checks the guide's text against constants and struct offsets compiled into the test, so a layout
// change that leaves the guide behind fails here. guide() loads the whole file named by
// TW_COMPANION_GUIDE, and each test calls it afresh, with no state shared between them. Tables are
// read through rows(), which splits matching lines into trimmed cells; prose is checked by
// searching for exact phrases built with join(). Rewording a searched phrase in the guide
// therefore fails a test even when its numbers are still right. A file that can't be opened gives
// an empty string, which shows up as missing rows and phrases.
std::string guide() {
    std::ifstream file(TW_COMPANION_GUIDE);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Pieces put together without operator+, which GCC 12 at -O3 warns about falsely (-Wrestrict).
std::string join(std::initializer_list<std::string> pieces) {
    std::string out;
    for (const std::string& piece : pieces) {
        out.append(piece);
    }
    return out;
}

// The cells of the table rows whose first cell starts with `prefix`.
std::vector<std::vector<std::string>> rows(const std::string& text, const std::string& prefix) {
    std::vector<std::vector<std::string>> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a starts-with test.
        if (line.rfind(join({"| ", prefix}), 0) != 0) {
            continue;
        }
        std::vector<std::string> cells;
        // Dropping the leading bar keeps the first cell from being empty: "| a | b |" gives "a"
        // and "b", and nothing follows the closing bar.
        std::istringstream parts(line.substr(1));
        for (std::string cell; std::getline(parts, cell, '|');) {
            const size_t begin = cell.find_first_not_of(' ');
            const size_t end = cell.find_last_not_of(' ');
            // A cell of spaces alone has no first character to cut from, so it becomes an empty
            // string and keeps its column's place.
            cells.push_back(begin == std::string::npos ? "" : cell.substr(begin, end - begin + 1));
        }
        found.push_back(cells);
    }
    return found;
}

// Converts character by character, so it suits ASCII names only; the text must end in a null.
std::string narrow(const wchar_t* text) {
    return std::string(text, text + std::wcslen(text));
}

} // namespace

TEST(CompanionGuide, namesTheRegionsAndTheirSize) {
    const std::string text = guide();
    const auto regions = rows(text, "Main");
    const auto inputs = rows(text, "Inputs");
    // The row count is asserted before indexing, and it also catches a second row starting with
    // the same word.
    ASSERT_EQ(regions.size(), 1u);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(regions[0][1], join({"`", narrow(frame_source::mainRegionName), "`"}));
    EXPECT_EQ(inputs[0][1], join({"`", narrow(frame_source::inputsRegionName), "`"}));
    std::ostringstream hex;
    // The stream writes lowercase digits without a prefix, so a size of 4096 would have to read
    // "0x1000 (4096)" in the guide.
    hex << std::hex << frame_source::regionSize;
    const std::string size =
        join({"0x", hex.str(), " (", std::to_string(frame_source::regionSize), ")"});
    EXPECT_EQ(regions[0][2], size);
    EXPECT_EQ(inputs[0][2], size);
    for (int n = 3; n <= 8; ++n) {
        const auto extra = rows(text, join({"Panel ", std::to_string(n)}));
        ASSERT_EQ(extra.size(), 1u) << n;
        // The names array starts at panel 3: panel 3 reads index 0 and panel 8 index 5.
        EXPECT_EQ(extra[0][1], join({"`", narrow(frame_source::extraRegionNames[n - 3]), "`"}));
        EXPECT_EQ(extra[0][2], size);
    }
}

TEST(CompanionGuide, theHeaderTableIsTheHeadersLayout) {
    const std::map<std::string, size_t> fields = {
        {"magic", offsetof(PanelFrameHeader, magic)},
        {"flags", offsetof(PanelFrameHeader, flags)},
        {"active", offsetof(PanelFrameHeader, active)},
        {"sequence", offsetof(PanelFrameHeader, sequence)},
        {"pictureWidth", offsetof(PanelFrameHeader, pictureWidth)},
        {"pictureHeight", offsetof(PanelFrameHeader, pictureHeight)},
        {"recenterRequest", offsetof(PanelFrameHeader, recenterRequest)},
    };
    // The prefix selects rows by their offset cell, so a row starting "0x10" would not be counted.
    const auto table = rows(guide(), "0x00");
    ASSERT_EQ(table.size(), fields.size());
    for (const auto& row : table) {
        // Stops at an unknown field name, for which the at() below would throw.
        ASSERT_EQ(fields.count(row[2]), 1u) << row[2];
        // Base 16 accepts the "0x" prefix, so "0x0c" is read as 12.
        EXPECT_EQ(std::stoul(row[0], nullptr, 16), fields.at(row[2])) << row[2];
        EXPECT_EQ(row[1], "4") << row[2];
    }
    const std::string text = guide();
    EXPECT_NE(text.find("bit 0: the picture's alpha is its transparency; bit 1: the sequence"),
              std::string::npos);
    // The guide's wording and the constants are pinned separately: bit 0 is the value 1, bit 1 the
    // value 2. Changing a flag means changing the guide, its phrase here and this value together.
    EXPECT_EQ(frame_source::flagOwnAlpha, 1u);
    EXPECT_EQ(frame_source::flagNewPicturesOnly, 2u);
    EXPECT_NE(text.find("must be 0x54565231"), std::string::npos);
    EXPECT_EQ(frame_source::magic, 0x54565231u);
    EXPECT_NE(text.find("The picture starts at offset 0x1000"), std::string::npos);
    EXPECT_EQ(frame_source::pictureOffset, 0x1000u);
    EXPECT_NE(text.find(join({"| 64 to ", std::to_string(frame_source::maxPictureWidth), " |"})),
              std::string::npos);
    EXPECT_NE(text.find(join({"| 64 to ", std::to_string(frame_source::maxPictureHeight), " |"})),
              std::string::npos);
    // Backs the literal 64 in the two size ranges searched for above.
    EXPECT_EQ(frame_source::minPictureSide, 64u);
}

TEST(CompanionGuide, theTelemetryOffsetsAreTheReadersOwn) {
    const std::string text = guide();
    for (const size_t offset :
         {telemetry_layout::sessionInfoUpdateOffset, telemetry_layout::sessionInfoLengthOffset,
          telemetry_layout::sessionInfoOffsetOffset, telemetry_layout::variableCountOffset,
          telemetry_layout::variableTableOffset, telemetry_layout::bufferCountOffset,
          telemetry_layout::firstBufferEntry}) {
        // The bars on both sides demand a whole cell, so an offset of 4 isn't found inside "| 144
        // |".
        EXPECT_NE(text.find(join({"| ", std::to_string(offset), " |"})), std::string::npos)
            << offset;
    }
    EXPECT_NE(text.find(join({"`", narrow(telemetry_layout::regionName), "`"})), std::string::npos);
    EXPECT_NE(text.find("the first 0x123000 bytes"), std::string::npos);
    EXPECT_EQ(telemetry_layout::mappedSize, 0x123000u);
    EXPECT_NE(text.find(join({"1 to ", std::to_string(telemetry_layout::maxVariables)})),
              std::string::npos);
    EXPECT_NE(text.find(join({std::to_string(sizeof(TelemetryVarHeader)), "-byte records"})),
              std::string::npos);
    EXPECT_NE(text.find(join({"at byte ", std::to_string(offsetof(TelemetryVarHeader, offset))})),
              std::string::npos);
    EXPECT_NE(
        text.find(join({"up to ", std::to_string(telemetry_layout::nameSize), " bytes at byte ",
                        std::to_string(offsetof(TelemetryVarHeader, name))})),
        std::string::npos);
    EXPECT_NE(text.find(join({std::to_string(telemetry_layout::bufferEntrySize), " bytes each"})),
              std::string::npos);
}
