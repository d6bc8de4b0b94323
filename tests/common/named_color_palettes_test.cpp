/*
 * Compares four palette groups, member by member, with tables of names and hex values, then checks
 * which names share one colour object and which do not. The tables go to expectGroup, which walks
 * a group's members() and its table by the same index, so the order of declaration is tested along
 * with the values. The Material test relies on the same fixed order to reach the shades of a hue
 * by offset. Colours are compared by address as well as by value, since both the named functions
 * and read() hand out references. The last test reads one hue under its two names from eight
 * threads and expects a single address.
 */
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>
#include <vector>

#include "common/color_components.h"
#include "common/named_color_palettes.h"

namespace {

// One row for one palette member. Rows carry no index: a row's position in its table is the
// position the member must have in members(), so a new colour needs its row at the matching place,
// not at the end.
struct Expected {
    const char* name;
    // Must point to a string even when there is nothing to compare, because expectGroup reads its
    // first character to decide whether to check the value.
    const char* hex;  // empty for a bare Material hue, which is its 500 shade
};

// 26 rows. The names are compared letter by letter with the members, so they have to follow the
// spelling used in the palette, as in "devianArt". Two rows hold the same value, #430297, and a
// later test uses that pair to show that equal colours remain separate objects.
const Expected kSocial[] = {
    {"facebook", "#3B5998"}, {"twitter", "#00B6F1"}, {"googlePlus", "#DF4A32"}, {"linkedIn", "#007BB6"},
    {"vimeo", "#45BBFF"}, {"youtube", "#B31217"}, {"instagram", "#C32AA3"}, {"pinterest", "#CB2027"},
    {"flickr", "#F40083"}, {"yahoo", "#430297"}, {"soundCloud", "#430297"}, {"tumblr", "#2C4762"},
    {"foursquare", "#FC4575"}, {"swarm", "#FFB000"}, {"dribbble", "#EA4C89"}, {"reddit", "#FF5700"},
    {"devianArt", "#4A5D4E"}, {"pocket", "#EE4056"}, {"quora", "#AA22B6"}, {"slideShare", "#F7921E"},
    {"px500", "#0099E5"}, {"listly", "#DF6D46"}, {"vine", "#00B489"}, {"skype", "#00AFF0"},
    {"stumbleUpon", "#EB4924"}, {"snapchat", "#FFFC00"},
};

// 20 rows. Some names also occur in the CSS table with other values: turquoise is #1ABC9C here and
// #40E0D0 there, midnightBlue is #2C3E50 here and #191970 there. The groups are independent, so a
// row must not be copied from one table to the other. Spellings such as "pumkin" and "concerte"
// have to equal the member names exactly.
const Expected kFlatUI[] = {
    {"turquoise", "#1ABC9C"}, {"greenSea", "#16A085"}, {"emerald", "#2ECC71"}, {"nephritis", "#27AE60"},
    {"peterRiver", "#3498DB"}, {"belizeHole", "#2980B9"}, {"amethyst", "#9B59B6"}, {"wisteria", "#8E44AD"},
    {"wetAsphalt", "#34495E"}, {"midnightBlue", "#2C3E50"}, {"sunFlower", "#F1C40F"},
    {"flatOrange", "#F39C12"}, {"carrot", "#E67E22"}, {"pumkin", "#D35400"}, {"alizarin", "#E74C3C"},
    {"pomegranate", "#C0392B"}, {"clouds", "#ECF0F1"}, {"silver", "#BDC3C7"}, {"asbestos", "#7F8C8D"},
    {"concerte", "#95A5A6"},
};

// 148 rows, close to alphabetical but not sorted strictly: a "Grey" spelling directly follows its
// "Gray" twin, so darkGrey stands before darkGreen and grey before green. Sorting the table would
// move those rows and fail the comparison by index. Seven greys appear under both spellings with
// equal values, and aqua/cyan and fuchsia/magenta are equal pairs too.
const Expected kCSS[] = {
    {"aliceBlue", "#F0F8FF"}, {"antiqueWhite", "#FAEBD7"}, {"aqua", "#00FFFF"}, {"aquamarine", "#7FFFD4"},
    {"azure", "#F0FFFF"}, {"beige", "#F5F5DC"}, {"bisque", "#FFE4C4"}, {"black", "#000000"},
    {"blanchedAlmond", "#FFEBCD"}, {"blue", "#0000FF"}, {"blueViolet", "#8A2BE2"}, {"brown", "#A52A2A"},
    {"burlyWood", "#DEB887"}, {"cadetBlue", "#5F9EA0"}, {"chartreuse", "#7FFF00"}, {"chocolate", "#D2691E"},
    {"coral", "#FF7F50"}, {"cornflowerBlue", "#6495ED"}, {"cornsilk", "#FFF8DC"}, {"crimson", "#DC143C"},
    {"cyan", "#00FFFF"}, {"darkBlue", "#00008B"}, {"darkCyan", "#008B8B"}, {"darkGoldenRod", "#B8860B"},
    {"darkGray", "#A9A9A9"}, {"darkGrey", "#A9A9A9"}, {"darkGreen", "#006400"}, {"darkKhaki", "#BDB76B"},
    {"darkMagenta", "#8B008B"}, {"darkOliveGreen", "#556B2F"}, {"darkOrange", "#FF8C00"},
    {"darkOrchid", "#9932CC"}, {"darkRed", "#8B0000"}, {"darkSalmon", "#E9967A"}, {"darkSeaGreen", "#8FBC8F"},
    {"darkSlateBlue", "#483D8B"}, {"darkSlateGray", "#2F4F4F"}, {"darkSlateGrey", "#2F4F4F"},
    {"darkTurquoise", "#00CED1"}, {"darkViolet", "#9400D3"}, {"deepPink", "#FF1493"},
    {"deepSkyBlue", "#00BFFF"}, {"dimGray", "#696969"}, {"dimGrey", "#696969"}, {"dodgerBlue", "#1E90FF"},
    {"fireBrick", "#B22222"}, {"floralWhite", "#FFFAF0"}, {"forestGreen", "#228B22"}, {"fuchsia", "#FF00FF"},
    {"gainsboro", "#DCDCDC"}, {"ghostWhite", "#F8F8FF"}, {"gold", "#FFD700"}, {"goldenRod", "#DAA520"},
    {"gray", "#808080"}, {"grey", "#808080"}, {"green", "#008000"}, {"greenYellow", "#ADFF2F"},
    {"honeyDew", "#F0FFF0"}, {"hotPink", "#FF69B4"}, {"indianRed", "#CD5C5C"}, {"indigo", "#4B0082"},
    {"ivory", "#FFFFF0"}, {"khaki", "#F0E68C"}, {"lavender", "#E6E6FA"}, {"lavenderBlush", "#FFF0F5"},
    {"lawnGreen", "#7CFC00"}, {"lemonChiffon", "#FFFACD"}, {"lightBlue", "#ADD8E6"},
    {"lightCoral", "#F08080"}, {"lightCyan", "#E0FFFF"}, {"lightGoldenRodYellow", "#FAFAD2"},
    {"lightGray", "#D3D3D3"}, {"lightGrey", "#D3D3D3"}, {"lightGreen", "#90EE90"}, {"lightPink", "#FFB6C1"},
    {"lightSalmon", "#FFA07A"}, {"lightSeaGreen", "#20B2AA"}, {"lightSkyBlue", "#87CEFA"},
    {"lightSlateGray", "#778899"}, {"lightSlateGrey", "#778899"}, {"lightSteelBlue", "#B0C4DE"},
    {"lightYellow", "#FFFFE0"}, {"lime", "#00FF00"}, {"limeGreen", "#32CD32"}, {"linen", "#FAF0E6"},
    {"magenta", "#FF00FF"}, {"maroon", "#800000"}, {"mediumAquaMarine", "#66CDAA"}, {"mediumBlue", "#0000CD"},
    {"mediumOrchid", "#BA55D3"}, {"mediumPurple", "#9370DB"}, {"mediumSeaGreen", "#3CB371"},
    {"mediumSlateBlue", "#7B68EE"}, {"mediumSpringGreen", "#00FA9A"}, {"mediumTurquoise", "#48D1CC"},
    {"mediumVioletRed", "#C71585"}, {"midnightBlue", "#191970"}, {"mintCream", "#F5FFFA"},
    {"mistyRose", "#FFE4E1"}, {"moccasin", "#FFE4B5"}, {"navajoWhite", "#FFDEAD"}, {"navy", "#000080"},
    {"oldLace", "#FDF5E6"}, {"olive", "#808000"}, {"oliveDrab", "#6B8E23"}, {"orange", "#FFA500"},
    {"orangeRed", "#FF4500"}, {"orchid", "#DA70D6"}, {"paleGoldenRod", "#EEE8AA"}, {"paleGreen", "#98FB98"},
    {"paleTurquoise", "#AFEEEE"}, {"paleVioletRed", "#DB7093"}, {"papayaWhip", "#FFEFD5"},
    {"peachPuff", "#FFDAB9"}, {"peru", "#CD853F"}, {"pink", "#FFC0CB"}, {"plum", "#DDA0DD"},
    {"powderBlue", "#B0E0E6"}, {"purple", "#800080"}, {"rebeccaPurple", "#663399"}, {"red", "#FF0000"},
    {"rosyBrown", "#BC8F8F"}, {"royalBlue", "#4169E1"}, {"saddleBrown", "#8B4513"}, {"salmon", "#FA8072"},
    {"sandyBrown", "#F4A460"}, {"seaGreen", "#2E8B57"}, {"seaShell", "#FFF5EE"}, {"sienna", "#A0522D"},
    {"silver", "#C0C0C0"}, {"skyBlue", "#87CEEB"}, {"slateBlue", "#6A5ACD"}, {"slateGray", "#708090"},
    {"slateGrey", "#708090"}, {"snow", "#FFFAFA"}, {"springGreen", "#00FF7F"}, {"steelBlue", "#4682B4"},
    {"tan", "#D2B48C"}, {"teal", "#008080"}, {"thistle", "#D8BFD8"}, {"tomato", "#FF6347"},
    {"turquoise", "#40E0D0"}, {"violet", "#EE82EE"}, {"wheat", "#F5DEB3"}, {"white", "#FFFFFF"},
    {"whiteSmoke", "#F5F5F5"}, {"yellow", "#FFFF00"}, {"yellowGreen", "#9ACD32"},
};

// 275 rows. A hue starts with its bare name, followed by the shades 50, 100, 200 and so on to 900,
// and then, for 16 of the 19 hues, by the accents A100, A200, A400 and A700. That makes blocks of
// 15 rows, or 11 for brown, grey and blueGrey; black and white close the table. So 16 * 15 + 3 *
// 11 + 2 = 275. The hue test below depends on this layout: red is at 0, red500 at 6, redA100 at 11
// and pink at 15.
const Expected kMaterial[] = {
    {"red", ""}, {"red50", "#FFEBEE"}, {"red100", "#FFCDD2"}, {"red200", "#EF9A9A"}, {"red300", "#E57373"},
    {"red400", "#EF5350"}, {"red500", "#F44336"}, {"red600", "#E53935"}, {"red700", "#D32F2F"},
    {"red800", "#C62828"}, {"red900", "#B71C1C"}, {"redA100", "#FF8A80"}, {"redA200", "#FF5252"},
    {"redA400", "#FF1744"}, {"redA700", "#D50000"}, {"pink", ""}, {"pink50", "#FCE4EC"},
    {"pink100", "#F8BBD0"}, {"pink200", "#F48FB1"}, {"pink300", "#F06292"}, {"pink400", "#EC407A"},
    {"pink500", "#E91E63"}, {"pink600", "#D81B60"}, {"pink700", "#C2185B"}, {"pink800", "#AD1457"},
    {"pink900", "#880E4F"}, {"pinkA100", "#FF80AB"}, {"pinkA200", "#FF4081"}, {"pinkA400", "#F50057"},
    {"pinkA700", "#C51162"}, {"purple", ""}, {"purple50", "#F3E5F5"}, {"purple100", "#E1BEE7"},
    {"purple200", "#CE93D8"}, {"purple300", "#BA68C8"}, {"purple400", "#AB47BC"}, {"purple500", "#9C27B0"},
    {"purple600", "#8E24AA"}, {"purple700", "#7B1FA2"}, {"purple800", "#6A1B9A"}, {"purple900", "#4A148C"},
    {"purpleA100", "#EA80FC"}, {"purpleA200", "#E040FB"}, {"purpleA400", "#D500F9"},
    {"purpleA700", "#AA00FF"}, {"deepPurple", ""}, {"deepPurple50", "#EDE7F6"}, {"deepPurple100", "#D1C4E9"},
    {"deepPurple200", "#B39DDB"}, {"deepPurple300", "#9575CD"}, {"deepPurple400", "#7E57C2"},
    {"deepPurple500", "#673AB7"}, {"deepPurple600", "#5E35B1"}, {"deepPurple700", "#512DA8"},
    {"deepPurple800", "#4527A0"}, {"deepPurple900", "#311B92"}, {"deepPurpleA100", "#B388FF"},
    {"deepPurpleA200", "#7C4DFF"}, {"deepPurpleA400", "#651FFF"}, {"deepPurpleA700", "#6200EA"},
    {"indigo", ""}, {"indigo50", "#E8EAF6"}, {"indigo100", "#C5CAE9"}, {"indigo200", "#9FA8DA"},
    {"indigo300", "#7986CB"}, {"indigo400", "#5C6BC0"}, {"indigo500", "#3F51B5"}, {"indigo600", "#3949AB"},
    {"indigo700", "#303F9F"}, {"indigo800", "#283593"}, {"indigo900", "#1A237E"}, {"indigoA100", "#8C9EFF"},
    {"indigoA200", "#536DFE"}, {"indigoA400", "#3D5AFE"}, {"indigoA700", "#304FFE"}, {"blue", ""},
    {"blue50", "#E3F2FD"}, {"blue100", "#BBDEFB"}, {"blue200", "#90CAF9"}, {"blue300", "#64B5F6"},
    {"blue400", "#42A5F5"}, {"blue500", "#2196F3"}, {"blue600", "#1E88E5"}, {"blue700", "#1976D2"},
    {"blue800", "#1565C0"}, {"blue900", "#0D47A1"}, {"blueA100", "#82B1FF"}, {"blueA200", "#448AFF"},
    {"blueA400", "#2979FF"}, {"blueA700", "#2962FF"}, {"lightBlue", ""}, {"lightBlue50", "#E1F5FE"},
    {"lightBlue100", "#B3E5FC"}, {"lightBlue200", "#81D4FA"}, {"lightBlue300", "#4FC3F7"},
    {"lightBlue400", "#29B6F6"}, {"lightBlue500", "#03A9F4"}, {"lightBlue600", "#039BE5"},
    {"lightBlue700", "#0288D1"}, {"lightBlue800", "#0277BD"}, {"lightBlue900", "#01579B"},
    {"lightBlueA100", "#80D8FF"}, {"lightBlueA200", "#40C4FF"}, {"lightBlueA400", "#00B0FF"},
    {"lightBlueA700", "#0091EA"}, {"cyan", ""}, {"cyan50", "#E0F7FA"}, {"cyan100", "#B2EBF2"},
    {"cyan200", "#80DEEA"}, {"cyan300", "#4DD0E1"}, {"cyan400", "#26C6DA"}, {"cyan500", "#00BCD4"},
    {"cyan600", "#00ACC1"}, {"cyan700", "#0097A7"}, {"cyan800", "#00838F"}, {"cyan900", "#006064"},
    {"cyanA100", "#84FFFF"}, {"cyanA200", "#18FFFF"}, {"cyanA400", "#00E5FF"}, {"cyanA700", "#00B8D4"},
    {"teal", ""}, {"teal50", "#E0F2F1"}, {"teal100", "#B2DFDB"}, {"teal200", "#80CBC4"},
    {"teal300", "#4DB6AC"}, {"teal400", "#26A69A"}, {"teal500", "#009688"}, {"teal600", "#00897B"},
    {"teal700", "#00796B"}, {"teal800", "#00695C"}, {"teal900", "#004D40"}, {"tealA100", "#A7FFEB"},
    {"tealA200", "#64FFDA"}, {"tealA400", "#1DE9B6"}, {"tealA700", "#00BFA5"}, {"green", ""},
    {"green50", "#E8F5E9"}, {"green100", "#C8E6C9"}, {"green200", "#A5D6A7"}, {"green300", "#81C784"},
    {"green400", "#66BB6A"}, {"green500", "#4CAF50"}, {"green600", "#43A047"}, {"green700", "#388E3C"},
    {"green800", "#2E7D32"}, {"green900", "#1B5E20"}, {"greenA100", "#B9F6CA"}, {"greenA200", "#69F0AE"},
    {"greenA400", "#00E676"}, {"greenA700", "#00C853"}, {"lightGreen", ""}, {"lightGreen50", "#F1F8E9"},
    {"lightGreen100", "#DCEDC8"}, {"lightGreen200", "#C5E1A5"}, {"lightGreen300", "#AED581"},
    {"lightGreen400", "#9CCC65"}, {"lightGreen500", "#8BC34A"}, {"lightGreen600", "#7CB342"},
    {"lightGreen700", "#689F38"}, {"lightGreen800", "#558B2F"}, {"lightGreen900", "#33691E"},
    {"lightGreenA100", "#CCFF90"}, {"lightGreenA200", "#B2FF59"}, {"lightGreenA400", "#76FF03"},
    {"lightGreenA700", "#64DD17"}, {"lime", ""}, {"lime50", "#F9FBE7"}, {"lime100", "#F0F4C3"},
    {"lime200", "#E6EE9C"}, {"lime300", "#DCE775"}, {"lime400", "#D4E157"}, {"lime500", "#CDDC39"},
    {"lime600", "#C0CA33"}, {"lime700", "#AFB42B"}, {"lime800", "#9E9D24"}, {"lime900", "#827717"},
    {"limeA100", "#F4FF81"}, {"limeA200", "#EEFF41"}, {"limeA400", "#C6FF00"}, {"limeA700", "#AEEA00"},
    {"yellow", ""}, {"yellow50", "#FFFDE7"}, {"yellow100", "#FFF9C4"}, {"yellow200", "#FFF59D"},
    {"yellow300", "#FFF176"}, {"yellow400", "#FFEE58"}, {"yellow500", "#FFEB3B"}, {"yellow600", "#FDD835"},
    {"yellow700", "#FBC02D"}, {"yellow800", "#F9A825"}, {"yellow900", "#F57F17"}, {"yellowA100", "#FFFF8D"},
    {"yellowA200", "#FFFF00"}, {"yellowA400", "#FFEA00"}, {"yellowA700", "#FFD600"}, {"amber", ""},
    {"amber50", "#FFF8E1"}, {"amber100", "#FFECB3"}, {"amber200", "#FFE082"}, {"amber300", "#FFD54F"},
    {"amber400", "#FFCA28"}, {"amber500", "#FFC107"}, {"amber600", "#FFB300"}, {"amber700", "#FFA000"},
    {"amber800", "#FF8F00"}, {"amber900", "#FF6F00"}, {"amberA100", "#FFE57F"}, {"amberA200", "#FFD740"},
    {"amberA400", "#FFC400"}, {"amberA700", "#FFAB00"}, {"orange", ""}, {"orange50", "#FFF3E0"},
    {"orange100", "#FFE0B2"}, {"orange200", "#FFCC80"}, {"orange300", "#FFB74D"}, {"orange400", "#FFA726"},
    {"orange500", "#FF9800"}, {"orange600", "#FB8C00"}, {"orange700", "#F57C00"}, {"orange800", "#EF6C00"},
    {"orange900", "#E65100"}, {"orangeA100", "#FFD180"}, {"orangeA200", "#FFAB40"}, {"orangeA400", "#FF9100"},
    {"orangeA700", "#FF6D00"}, {"deepOrange", ""}, {"deepOrange50", "#FBE9E7"}, {"deepOrange100", "#FFCCBC"},
    {"deepOrange200", "#FFAB91"}, {"deepOrange300", "#FF8A65"}, {"deepOrange400", "#FF7043"},
    {"deepOrange500", "#FF5722"}, {"deepOrange600", "#F4511E"}, {"deepOrange700", "#E64A19"},
    {"deepOrange800", "#D84315"}, {"deepOrange900", "#BF360C"}, {"deepOrangeA100", "#FF9E80"},
    {"deepOrangeA200", "#FF6E40"}, {"deepOrangeA400", "#FF3D00"}, {"deepOrangeA700", "#DD2C00"},
    {"brown", ""}, {"brown50", "#EFEBE9"}, {"brown100", "#D7CCC8"}, {"brown200", "#BCAAA4"},
    {"brown300", "#A1887F"}, {"brown400", "#8D6E63"}, {"brown500", "#795548"}, {"brown600", "#6D4C41"},
    {"brown700", "#5D4037"}, {"brown800", "#4E342E"}, {"brown900", "#3E2723"}, {"grey", ""},
    {"grey50", "#FAFAFA"}, {"grey100", "#F5F5F5"}, {"grey200", "#EEEEEE"}, {"grey300", "#E0E0E0"},
    {"grey400", "#BDBDBD"}, {"grey500", "#9E9E9E"}, {"grey600", "#757575"}, {"grey700", "#616161"},
    {"grey800", "#424242"}, {"grey900", "#212121"}, {"blueGrey", ""}, {"blueGrey50", "#ECEFF1"},
    {"blueGrey100", "#CFD8DC"}, {"blueGrey200", "#B0BEC5"}, {"blueGrey300", "#90A4AE"},
    {"blueGrey400", "#78909C"}, {"blueGrey500", "#607D8B"}, {"blueGrey600", "#546E7A"},
    {"blueGrey700", "#455A64"}, {"blueGrey800", "#37474F"}, {"blueGrey900", "#263238"}, {"black", "#000000"},
    {"white", "#FFFFFF"},
};

// Checks one group against its table. The spans take their lengths from the containers, so no row
// count is passed by hand. The function returns void because ASSERT_EQ leaves it with a plain
// return.
void expectGroup(std::span<const palette::PaletteMember> members, std::span<const Expected> expected,
                 const char* group) {
    // The loop indexes both spans with one counter, so unequal lengths must stop here or
    // expected[i] could run past its end. The assertion leaves only this function: the calling
    // test goes on to the other groups and reports them as well.
    ASSERT_EQ(members.size(), expected.size()) << group;
    for (size_t i = 0; i < members.size(); ++i) {
        // Adds a label such as "Material.red500" to a failure inside this pass of the loop;
        // without it a wrong hex value would not say which member it belongs to.
        SCOPED_TRACE(std::string(group) + "." + expected[i].name);
        // Compares the characters, not the pointers. One member inserted or swapped in the palette
        // shows up here as a run of wrong names, which tells a shift in order from a single wrong
        // value.
        EXPECT_STREQ(members[i].name, expected[i].name) << "declaration order";
        // Bound as a reference on purpose. A copy would have an address of its own, and the
        // comparison with a second read below could not succeed.
        const ui::Color& color = members[i].read();
        EXPECT_EQ(&members[i].read(), &color) << "every read gives the same object";
        // The table values have six hex digits and no alpha part, so opacity needs a check of its
        // own. The bare hues go through it too, although their hex value is skipped.
        EXPECT_EQ(color.alpha(), 1.0);
        // An empty string starts with the terminating zero, which counts as false. A bare hue such
        // as "red" therefore gets no value check here; its colour is covered by the red500 row
        // together with the test that both names give the same object.
        if (*expected[i].hex) {
            // The tables are written with a leading # and upper-case digits, and the comparison is
            // exact, so hexString has to produce that form: "#f44336" would not equal "#F44336".
            EXPECT_EQ(hexString(color), expected[i].hex);
        }
    }
}

}  // namespace

TEST(NamedColorPalettes, GroupsHoldTheirMembersInOrder) {
    expectGroup(palette::Social::members(), kSocial, "Social");
    expectGroup(palette::FlatUI::members(), kFlatUI, "FlatUI");
    expectGroup(palette::CSS::members(), kCSS, "CSS");
    expectGroup(palette::Material::members(), kMaterial, "Material");
    // The expected sizes add up as 26 + 20 + 148 + 275 = 469. The number is written out instead of
    // being taken from the tables, so adding a colour to both a palette and its table still fails
    // here until the total is changed deliberately.
    EXPECT_EQ(palette::Social::members().size() + palette::FlatUI::members().size() +
                  palette::CSS::members().size() + palette::Material::members().size(),
              469u);
}

// Shows that a bare hue is another name for its 500 shade and not a second object of equal value.
// Two hues are checked through the named functions, then all of them through members(), using the
// offsets of the table layout.
TEST(NamedColorPalettes, MaterialHueNamesAreTheirFiveHundredShade) {
    // Read the bare name first for some hues and the shade first for others.
    EXPECT_EQ(&palette::Material::red(), &palette::Material::red500());
    EXPECT_EQ(&palette::Material::pink500(), &palette::Material::pink());
    const auto members = palette::Material::members();
    int bareHues = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string name = members[i].name;
        // Leaves only the bare hues. Shades and accents end in a digit, as in "red50" and
        // "redA700", while black and white end in a letter without being hues, so they are
        // excluded by name. The cast is needed because isdigit has undefined behaviour for a
        // negative char.
        if (name == "black" || name == "white" || std::isdigit(static_cast<unsigned char>(name.back()))) {
            continue;
        }
        ++bareHues;
        // The 500 shade is six places after the bare name: 50, 100, 200, 300, 400, 500. For red
        // that is 0 + 6. The last hue, blueGrey, is at 262 and reads 268, still inside the 275
        // members. The name is asserted first, so the address check below cannot compare the wrong
        // pair.
        ASSERT_STREQ(members[i + 6].name, (name + "500").c_str());
        EXPECT_EQ(&members[i].read(), &members[i + 6].read()) << name;
        // Right after the 900 shade, eleven places on, stands either the hue's own A100 or
        // whatever follows the block. For red it is redA100; for brown it is grey, for grey it is
        // blueGrey and for blueGrey it is black, so the name has to be compared and not just the
        // position. The size test comes first and guards the index.
        const bool accents = i + 11 < members.size() && std::string(members[i + 11].name) == name + "A100";
        const bool expectAccents = name != "brown" && name != "grey" && name != "blueGrey";
        // Works in both directions: a hue that loses its accents fails, and so does brown, grey or
        // blueGrey if it gains them.
        EXPECT_EQ(accents, expectAccents) << name;
    }
    // Guards the filter in the loop. If it skipped too much, the checks above would run for fewer
    // hues and still pass.
    EXPECT_EQ(bareHues, 19);
}

// The counterpart of the hue test: names that merely have equal values must not share an object.
// Aqua and cyan are both #00FFFF, and comparing the values first shows that the addresses differ
// although the colours are equal. For the pairs checked by address alone, the equal values are in
// the CSS table.
TEST(NamedColorPalettes, EqualValuesAreStillSeparateObjects) {
    EXPECT_EQ(palette::CSS::aqua(), palette::CSS::cyan());
    EXPECT_NE(&palette::CSS::aqua(), &palette::CSS::cyan());
    EXPECT_NE(&palette::CSS::fuchsia(), &palette::CSS::magenta());
    EXPECT_NE(&palette::CSS::darkGray(), &palette::CSS::darkGrey());
    EXPECT_EQ(palette::Social::soundCloud(), palette::Social::yahoo());
    EXPECT_NE(&palette::Social::soundCloud(), &palette::Social::yahoo());
}

// Eight threads read the same hue, those with an even index as teal500 and those with an odd one
// as teal. A single address in all slots means that neither the two names nor the simultaneous
// calls lead to a second object.
TEST(NamedColorPalettes, FirstReadFromManyThreadsMakesOneObject) {
    // Sized before the threads start. Each thread writes only its own slot and the vector never
    // grows, so the slots stay in place and need no lock. A slot left at nullptr would fail the
    // final comparison.
    std::vector<const ui::Color*> seen(8, nullptr);
    std::vector<QThread*> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop variable changes while earlier threads
        // may still be running. The vector is captured by reference, so it has to outlive the
        // threads, which the wait below ensures. QThread::create does not start the thread and
        // leaves its deletion to the caller.
        threads.push_back(QThread::create([&seen, i] {
            seen[i] = i % 2 ? &palette::Material::teal() : &palette::Material::teal500();
        }));
        threads.back()->start();
    }
    for (QThread* thread : threads) {
        // Waiting has to come before the delete, because destroying a QThread that is still
        // running aborts the program. It also makes the thread's write to its slot visible before
        // the slots are read below.
        thread->wait();
        delete thread;
    }
    for (const ui::Color* color : seen) {
        EXPECT_EQ(color, &palette::Material::teal500());
    }
}
