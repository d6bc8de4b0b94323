/*
 * Defines the accessors of four colour groups, Social, Material, CSS and FlatUI, and for each
 * group a members() list that pairs names with accessor addresses. Code that knows its colour
 * calls the accessor, while code that walks a palette can take the list and call through the
 * addresses. Both routes end in the same function-local static and so yield the same object. Equal
 * names in two groups may stand for different colours. A new colour needs a declaration, a macro
 * line here and a row in members(); a forgotten row still compiles but leaves the colour out of
 * the list.
 */
#include "common/named_color_palettes.h"

#include "common/color_from_hex.h"

// Each member is a function-local static: created on first read, once, and
// shared by every later read.
#define TOLKARO_HEX_MEMBER(group, name, hex)        \
    const ui::Color& group::name() {                \
        static const ui::Color color = colorFromHex(hex, 1); \
        return color;                               \
    }

namespace palette {

// Brand colours are made from their three 8-bit levels.
#define TOLKARO_LEVEL_MEMBER(name, r, g, b)                                  \
    const ui::Color& Social::name() {                                          \
        static const ui::Color color = ui::Color::rgb(r / 255.0, g / 255.0, b / 255.0, 1); \
        return color;                                                          \
    }

// Dividing by 255.0 keeps the sum in floating point; with a plain 255, integer division would turn
// each level below 255 into 0. For facebook, 0x3B, 0x59 and 0x98 are 59, 89 and 152, which become
// about 0.231, 0.349 and 0.596. The ends of the range are exact: snapchat's 0xFF gives 1 and its
// 0x00 gives 0. This macro writes Social:: itself, so it cannot define a member of another group,
// while the hex macro takes the group as an argument and serves the other three.
TOLKARO_LEVEL_MEMBER(facebook, 0x3B, 0x59, 0x98)
TOLKARO_LEVEL_MEMBER(twitter, 0x00, 0xB6, 0xF1)
TOLKARO_LEVEL_MEMBER(googlePlus, 0xDF, 0x4A, 0x32)
TOLKARO_LEVEL_MEMBER(linkedIn, 0x00, 0x7B, 0xB6)
TOLKARO_LEVEL_MEMBER(vimeo, 0x45, 0xBB, 0xFF)
TOLKARO_LEVEL_MEMBER(youtube, 0xB3, 0x12, 0x17)
TOLKARO_LEVEL_MEMBER(instagram, 0xC3, 0x2A, 0xA3)
TOLKARO_LEVEL_MEMBER(pinterest, 0xCB, 0x20, 0x27)
TOLKARO_LEVEL_MEMBER(flickr, 0xF4, 0x00, 0x83)
TOLKARO_LEVEL_MEMBER(yahoo, 0x43, 0x02, 0x97)
TOLKARO_LEVEL_MEMBER(soundCloud, 0x43, 0x02, 0x97)
TOLKARO_LEVEL_MEMBER(tumblr, 0x2C, 0x47, 0x62)
TOLKARO_LEVEL_MEMBER(foursquare, 0xFC, 0x45, 0x75)
TOLKARO_LEVEL_MEMBER(swarm, 0xFF, 0xB0, 0x00)
TOLKARO_LEVEL_MEMBER(dribbble, 0xEA, 0x4C, 0x89)
TOLKARO_LEVEL_MEMBER(reddit, 0xFF, 0x57, 0x00)
TOLKARO_LEVEL_MEMBER(devianArt, 0x4A, 0x5D, 0x4E)
TOLKARO_LEVEL_MEMBER(pocket, 0xEE, 0x40, 0x56)
TOLKARO_LEVEL_MEMBER(quora, 0xAA, 0x22, 0xB6)
TOLKARO_LEVEL_MEMBER(slideShare, 0xF7, 0x92, 0x1E)
TOLKARO_LEVEL_MEMBER(px500, 0x00, 0x99, 0xE5)
TOLKARO_LEVEL_MEMBER(listly, 0xDF, 0x6D, 0x46)
TOLKARO_LEVEL_MEMBER(vine, 0x00, 0xB4, 0x89)
TOLKARO_LEVEL_MEMBER(skype, 0x00, 0xAF, 0xF0)
TOLKARO_LEVEL_MEMBER(stumbleUpon, 0xEB, 0x49, 0x24)
TOLKARO_LEVEL_MEMBER(snapchat, 0xFF, 0xFC, 0x00)
#undef TOLKARO_LEVEL_MEMBER

const ui::Color& Material::red() { return red500(); }
// red(), just above, forwards to red500() and so hands out the very same object, not an equal
// copy. It can stand before red500() because the header declares both. The 18 families that follow
// open in the same way, so editing a 500 line also changes the plain name. Shades cannot be worked
// out from their neighbours: from red300 to red600 the red level runs 0xE5, 0xEF, 0xF4, 0xE5, up
// and then down again.
TOLKARO_HEX_MEMBER(Material, red50, 0xFFEBEE)
TOLKARO_HEX_MEMBER(Material, red100, 0xFFCDD2)
TOLKARO_HEX_MEMBER(Material, red200, 0xEF9A9A)
TOLKARO_HEX_MEMBER(Material, red300, 0xE57373)
TOLKARO_HEX_MEMBER(Material, red400, 0xEF5350)
TOLKARO_HEX_MEMBER(Material, red500, 0xF44336)
TOLKARO_HEX_MEMBER(Material, red600, 0xE53935)
TOLKARO_HEX_MEMBER(Material, red700, 0xD32F2F)
TOLKARO_HEX_MEMBER(Material, red800, 0xC62828)
TOLKARO_HEX_MEMBER(Material, red900, 0xB71C1C)
TOLKARO_HEX_MEMBER(Material, redA100, 0xFF8A80)
TOLKARO_HEX_MEMBER(Material, redA200, 0xFF5252)
TOLKARO_HEX_MEMBER(Material, redA400, 0xFF1744)
TOLKARO_HEX_MEMBER(Material, redA700, 0xD50000)
const ui::Color& Material::pink() { return pink500(); }
// Material::pink() is 0xE91E63, or 233, 30, 99, while CSS::pink() is the pale 0xFFC0CB, or 255,
// 192, 203. Both accessors have the same signature, so swapping the group in a call changes the
// colour without a compile error. The A shades are a series of their own and do not continue past
// 900: pink900 is the dark 0x880E4F, and pinkA100, right after it, is light again at 0xFF80AB.
TOLKARO_HEX_MEMBER(Material, pink50, 0xFCE4EC)
TOLKARO_HEX_MEMBER(Material, pink100, 0xF8BBD0)
TOLKARO_HEX_MEMBER(Material, pink200, 0xF48FB1)
TOLKARO_HEX_MEMBER(Material, pink300, 0xF06292)
TOLKARO_HEX_MEMBER(Material, pink400, 0xEC407A)
TOLKARO_HEX_MEMBER(Material, pink500, 0xE91E63)
TOLKARO_HEX_MEMBER(Material, pink600, 0xD81B60)
TOLKARO_HEX_MEMBER(Material, pink700, 0xC2185B)
TOLKARO_HEX_MEMBER(Material, pink800, 0xAD1457)
TOLKARO_HEX_MEMBER(Material, pink900, 0x880E4F)
TOLKARO_HEX_MEMBER(Material, pinkA100, 0xFF80AB)
TOLKARO_HEX_MEMBER(Material, pinkA200, 0xFF4081)
TOLKARO_HEX_MEMBER(Material, pinkA400, 0xF50057)
TOLKARO_HEX_MEMBER(Material, pinkA700, 0xC51162)
const ui::Color& Material::purple() { return purple500(); }
// One line here expands to one whole function, so the purple50 line becomes Material::purple50()
// with its own static named color; the shared name does not clash because it is local to the
// function. The expansion ends with the closing brace, which is why the lines carry no semicolon.
// Repeating a line is a redefinition error. Deleting one leaves members() taking the address of a
// function without a body, which fails when the program is linked.
TOLKARO_HEX_MEMBER(Material, purple50, 0xF3E5F5)
TOLKARO_HEX_MEMBER(Material, purple100, 0xE1BEE7)
TOLKARO_HEX_MEMBER(Material, purple200, 0xCE93D8)
TOLKARO_HEX_MEMBER(Material, purple300, 0xBA68C8)
TOLKARO_HEX_MEMBER(Material, purple400, 0xAB47BC)
TOLKARO_HEX_MEMBER(Material, purple500, 0x9C27B0)
TOLKARO_HEX_MEMBER(Material, purple600, 0x8E24AA)
TOLKARO_HEX_MEMBER(Material, purple700, 0x7B1FA2)
TOLKARO_HEX_MEMBER(Material, purple800, 0x6A1B9A)
TOLKARO_HEX_MEMBER(Material, purple900, 0x4A148C)
TOLKARO_HEX_MEMBER(Material, purpleA100, 0xEA80FC)
TOLKARO_HEX_MEMBER(Material, purpleA200, 0xE040FB)
TOLKARO_HEX_MEMBER(Material, purpleA400, 0xD500F9)
TOLKARO_HEX_MEMBER(Material, purpleA700, 0xAA00FF)
const ui::Color& Material::deepPurple() { return deepPurple500(); }
// A family of its own, not darker shades of purple: deepPurple500 is 103, 58, 183 against 156, 39,
// 176 for purple500. The names join family and shade with no separator, so code that splits a
// listed name has to look for the number, or the A and number, at its end. A case-sensitive search
// for "purple" misses these rows because of the capital P, while a case-insensitive one mixes the
// two families.
TOLKARO_HEX_MEMBER(Material, deepPurple50, 0xEDE7F6)
TOLKARO_HEX_MEMBER(Material, deepPurple100, 0xD1C4E9)
TOLKARO_HEX_MEMBER(Material, deepPurple200, 0xB39DDB)
TOLKARO_HEX_MEMBER(Material, deepPurple300, 0x9575CD)
TOLKARO_HEX_MEMBER(Material, deepPurple400, 0x7E57C2)
TOLKARO_HEX_MEMBER(Material, deepPurple500, 0x673AB7)
TOLKARO_HEX_MEMBER(Material, deepPurple600, 0x5E35B1)
TOLKARO_HEX_MEMBER(Material, deepPurple700, 0x512DA8)
TOLKARO_HEX_MEMBER(Material, deepPurple800, 0x4527A0)
TOLKARO_HEX_MEMBER(Material, deepPurple900, 0x311B92)
TOLKARO_HEX_MEMBER(Material, deepPurpleA100, 0xB388FF)
TOLKARO_HEX_MEMBER(Material, deepPurpleA200, 0x7C4DFF)
TOLKARO_HEX_MEMBER(Material, deepPurpleA400, 0x651FFF)
TOLKARO_HEX_MEMBER(Material, deepPurpleA700, 0x6200EA)
const ui::Color& Material::indigo() { return indigo500(); }
// Material::indigo() is 0x3F51B5, or 63, 81, 181, and CSS::indigo() is the darker 0x4B0082, or 75,
// 0, 130. In the A shades the blue level stays at 0xFF or 0xFE, and what tells them apart is red
// and green: 140 and 158 in indigoA100 fall to 48 and 79 in indigoA700. A check that compares blue
// alone would take these four for nearly one colour.
TOLKARO_HEX_MEMBER(Material, indigo50, 0xE8EAF6)
TOLKARO_HEX_MEMBER(Material, indigo100, 0xC5CAE9)
TOLKARO_HEX_MEMBER(Material, indigo200, 0x9FA8DA)
TOLKARO_HEX_MEMBER(Material, indigo300, 0x7986CB)
TOLKARO_HEX_MEMBER(Material, indigo400, 0x5C6BC0)
TOLKARO_HEX_MEMBER(Material, indigo500, 0x3F51B5)
TOLKARO_HEX_MEMBER(Material, indigo600, 0x3949AB)
TOLKARO_HEX_MEMBER(Material, indigo700, 0x303F9F)
TOLKARO_HEX_MEMBER(Material, indigo800, 0x283593)
TOLKARO_HEX_MEMBER(Material, indigo900, 0x1A237E)
TOLKARO_HEX_MEMBER(Material, indigoA100, 0x8C9EFF)
TOLKARO_HEX_MEMBER(Material, indigoA200, 0x536DFE)
TOLKARO_HEX_MEMBER(Material, indigoA400, 0x3D5AFE)
TOLKARO_HEX_MEMBER(Material, indigoA700, 0x304FFE)
const ui::Color& Material::blue() { return blue500(); }
// blueA400 and blueA700 look alike but are not duplicates: red 0x29 and blue 0xFF are the same,
// and green drops from 0x79 to 0x62, or 121 to 98. The plain blue() is 0x2196F3, not the pure
// 0x0000FF that CSS::blue() gives. When rows are picked out of members() by name, the prefix
// "blue" also matches the blueGrey family, so the character after the prefix has to be tested as
// well.
TOLKARO_HEX_MEMBER(Material, blue50, 0xE3F2FD)
TOLKARO_HEX_MEMBER(Material, blue100, 0xBBDEFB)
TOLKARO_HEX_MEMBER(Material, blue200, 0x90CAF9)
TOLKARO_HEX_MEMBER(Material, blue300, 0x64B5F6)
TOLKARO_HEX_MEMBER(Material, blue400, 0x42A5F5)
TOLKARO_HEX_MEMBER(Material, blue500, 0x2196F3)
TOLKARO_HEX_MEMBER(Material, blue600, 0x1E88E5)
TOLKARO_HEX_MEMBER(Material, blue700, 0x1976D2)
TOLKARO_HEX_MEMBER(Material, blue800, 0x1565C0)
TOLKARO_HEX_MEMBER(Material, blue900, 0x0D47A1)
TOLKARO_HEX_MEMBER(Material, blueA100, 0x82B1FF)
TOLKARO_HEX_MEMBER(Material, blueA200, 0x448AFF)
TOLKARO_HEX_MEMBER(Material, blueA400, 0x2979FF)
TOLKARO_HEX_MEMBER(Material, blueA700, 0x2962FF)
const ui::Color& Material::lightBlue() { return lightBlue500(); }
// The leading zeros are there to keep the literals at six digits; 0x03A9F4 is the same number as
// 0x3A9F4, with a red level of 3. Red is almost spent in the darker half of this family: from
// lightBlue500 to lightBlue900 it goes 3, 3, 2, 2, 1, and it is 0 in A400 and A700.
// CSS::lightBlue() is a different, greyer colour, 0xADD8E6, or 173, 216, 230.
TOLKARO_HEX_MEMBER(Material, lightBlue50, 0xE1F5FE)
TOLKARO_HEX_MEMBER(Material, lightBlue100, 0xB3E5FC)
TOLKARO_HEX_MEMBER(Material, lightBlue200, 0x81D4FA)
TOLKARO_HEX_MEMBER(Material, lightBlue300, 0x4FC3F7)
TOLKARO_HEX_MEMBER(Material, lightBlue400, 0x29B6F6)
TOLKARO_HEX_MEMBER(Material, lightBlue500, 0x03A9F4)
TOLKARO_HEX_MEMBER(Material, lightBlue600, 0x039BE5)
TOLKARO_HEX_MEMBER(Material, lightBlue700, 0x0288D1)
TOLKARO_HEX_MEMBER(Material, lightBlue800, 0x0277BD)
TOLKARO_HEX_MEMBER(Material, lightBlue900, 0x01579B)
TOLKARO_HEX_MEMBER(Material, lightBlueA100, 0x80D8FF)
TOLKARO_HEX_MEMBER(Material, lightBlueA200, 0x40C4FF)
TOLKARO_HEX_MEMBER(Material, lightBlueA400, 0x00B0FF)
TOLKARO_HEX_MEMBER(Material, lightBlueA700, 0x0091EA)
const ui::Color& Material::cyan() { return cyan500(); }
// cyan500 and cyanA700 differ in one digit, 0x00BCD4 against 0x00B8D4, so green is 188 in one and
// 184 in the other. They are two colours and must not be merged as a repeat. From cyan500 to
// cyan900 the red level is 0, and the shades darken through green and blue alone, from 188 and 212
// down to 96 and 100. CSS::cyan() is brighter, with both at 255.
TOLKARO_HEX_MEMBER(Material, cyan50, 0xE0F7FA)
TOLKARO_HEX_MEMBER(Material, cyan100, 0xB2EBF2)
TOLKARO_HEX_MEMBER(Material, cyan200, 0x80DEEA)
TOLKARO_HEX_MEMBER(Material, cyan300, 0x4DD0E1)
TOLKARO_HEX_MEMBER(Material, cyan400, 0x26C6DA)
TOLKARO_HEX_MEMBER(Material, cyan500, 0x00BCD4)
TOLKARO_HEX_MEMBER(Material, cyan600, 0x00ACC1)
TOLKARO_HEX_MEMBER(Material, cyan700, 0x0097A7)
TOLKARO_HEX_MEMBER(Material, cyan800, 0x00838F)
TOLKARO_HEX_MEMBER(Material, cyan900, 0x006064)
TOLKARO_HEX_MEMBER(Material, cyanA100, 0x84FFFF)
TOLKARO_HEX_MEMBER(Material, cyanA200, 0x18FFFF)
TOLKARO_HEX_MEMBER(Material, cyanA400, 0x00E5FF)
TOLKARO_HEX_MEMBER(Material, cyanA700, 0x00B8D4)
const ui::Color& Material::teal() { return teal500(); }
// Calling teal() builds teal500 and nothing else; the other 13 shades stay unbuilt until their own
// accessor runs, so a large palette costs little when few colours are used. The language makes the
// first run of a local static's initializer exclusive: if two threads ask for teal500 at once, one
// builds it and the other waits, and no lock is needed here. teal() is 0, 150, 136, where
// CSS::teal() is 0, 128, 128.
TOLKARO_HEX_MEMBER(Material, teal50, 0xE0F2F1)
TOLKARO_HEX_MEMBER(Material, teal100, 0xB2DFDB)
TOLKARO_HEX_MEMBER(Material, teal200, 0x80CBC4)
TOLKARO_HEX_MEMBER(Material, teal300, 0x4DB6AC)
TOLKARO_HEX_MEMBER(Material, teal400, 0x26A69A)
TOLKARO_HEX_MEMBER(Material, teal500, 0x009688)
TOLKARO_HEX_MEMBER(Material, teal600, 0x00897B)
TOLKARO_HEX_MEMBER(Material, teal700, 0x00796B)
TOLKARO_HEX_MEMBER(Material, teal800, 0x00695C)
TOLKARO_HEX_MEMBER(Material, teal900, 0x004D40)
TOLKARO_HEX_MEMBER(Material, tealA100, 0xA7FFEB)
TOLKARO_HEX_MEMBER(Material, tealA200, 0x64FFDA)
TOLKARO_HEX_MEMBER(Material, tealA400, 0x1DE9B6)
TOLKARO_HEX_MEMBER(Material, tealA700, 0x00BFA5)
const ui::Color& Material::green() { return green500(); }
// A reference returned from here stays valid until statics are destroyed at program exit, so a
// caller may keep it without copying the colour. Material::green() is 0x4CAF50, or 76, 175, 80,
// and CSS::green() is 0x008000, or 0, 128, 0. The A shades lose their red step by step, from 0xB9
// in greenA100 to 0x69 in greenA200 and 0 in greenA400 and greenA700.
TOLKARO_HEX_MEMBER(Material, green50, 0xE8F5E9)
TOLKARO_HEX_MEMBER(Material, green100, 0xC8E6C9)
TOLKARO_HEX_MEMBER(Material, green200, 0xA5D6A7)
TOLKARO_HEX_MEMBER(Material, green300, 0x81C784)
TOLKARO_HEX_MEMBER(Material, green400, 0x66BB6A)
TOLKARO_HEX_MEMBER(Material, green500, 0x4CAF50)
TOLKARO_HEX_MEMBER(Material, green600, 0x43A047)
TOLKARO_HEX_MEMBER(Material, green700, 0x388E3C)
TOLKARO_HEX_MEMBER(Material, green800, 0x2E7D32)
TOLKARO_HEX_MEMBER(Material, green900, 0x1B5E20)
TOLKARO_HEX_MEMBER(Material, greenA100, 0xB9F6CA)
TOLKARO_HEX_MEMBER(Material, greenA200, 0x69F0AE)
TOLKARO_HEX_MEMBER(Material, greenA400, 0x00E676)
TOLKARO_HEX_MEMBER(Material, greenA700, 0x00C853)
const ui::Color& Material::lightGreen() { return lightGreen500(); }
// In this family all three levels fall at each step from 50 to 900, which is not so for red:
// lightGreen50 is 241, 248, 233, lightGreen500 is 139, 195, 74 and lightGreen900 is 51, 105, 30. A
// mistyped digit that breaks the fall is therefore easy to spot here. CSS::lightGreen() is
// 0x90EE90, or 144, 238, 144, close in red to lightGreen500 but much higher in green and blue.
TOLKARO_HEX_MEMBER(Material, lightGreen50, 0xF1F8E9)
TOLKARO_HEX_MEMBER(Material, lightGreen100, 0xDCEDC8)
TOLKARO_HEX_MEMBER(Material, lightGreen200, 0xC5E1A5)
TOLKARO_HEX_MEMBER(Material, lightGreen300, 0xAED581)
TOLKARO_HEX_MEMBER(Material, lightGreen400, 0x9CCC65)
TOLKARO_HEX_MEMBER(Material, lightGreen500, 0x8BC34A)
TOLKARO_HEX_MEMBER(Material, lightGreen600, 0x7CB342)
TOLKARO_HEX_MEMBER(Material, lightGreen700, 0x689F38)
TOLKARO_HEX_MEMBER(Material, lightGreen800, 0x558B2F)
TOLKARO_HEX_MEMBER(Material, lightGreen900, 0x33691E)
TOLKARO_HEX_MEMBER(Material, lightGreenA100, 0xCCFF90)
TOLKARO_HEX_MEMBER(Material, lightGreenA200, 0xB2FF59)
TOLKARO_HEX_MEMBER(Material, lightGreenA400, 0x76FF03)
TOLKARO_HEX_MEMBER(Material, lightGreenA700, 0x64DD17)
const ui::Color& Material::lime() { return lime500(); }
// Green is the highest level from lime50 to lime700, but red overtakes it at lime800, where 0x9E
// and 0x9D are 158 and 157, and leads clearly at lime900 with 130 against 119. The dark end thus
// turns towards olive, and the order of the digits there is no slip. CSS::lime() is the pure green
// 0x00FF00, far from the 205, 220, 57 that Material::lime() gives.
TOLKARO_HEX_MEMBER(Material, lime50, 0xF9FBE7)
TOLKARO_HEX_MEMBER(Material, lime100, 0xF0F4C3)
TOLKARO_HEX_MEMBER(Material, lime200, 0xE6EE9C)
TOLKARO_HEX_MEMBER(Material, lime300, 0xDCE775)
TOLKARO_HEX_MEMBER(Material, lime400, 0xD4E157)
TOLKARO_HEX_MEMBER(Material, lime500, 0xCDDC39)
TOLKARO_HEX_MEMBER(Material, lime600, 0xC0CA33)
TOLKARO_HEX_MEMBER(Material, lime700, 0xAFB42B)
TOLKARO_HEX_MEMBER(Material, lime800, 0x9E9D24)
TOLKARO_HEX_MEMBER(Material, lime900, 0x827717)
TOLKARO_HEX_MEMBER(Material, limeA100, 0xF4FF81)
TOLKARO_HEX_MEMBER(Material, limeA200, 0xEEFF41)
TOLKARO_HEX_MEMBER(Material, limeA400, 0xC6FF00)
TOLKARO_HEX_MEMBER(Material, limeA700, 0xAEEA00)
const ui::Color& Material::yellow() { return yellow500(); }
// yellowA200 has the same digits as CSS::yellow(), 0xFFFF00, yet the two accessors hold separate
// statics: the colours are equal by value, but the addresses differ. Material::yellow() is another
// colour again, 0xFFEB3B, or 255, 235, 59. Red stays at 255 from yellow50 to yellow500 and only
// then falls, by way of 253, 251 and 249, to 245 in yellow900.
TOLKARO_HEX_MEMBER(Material, yellow50, 0xFFFDE7)
TOLKARO_HEX_MEMBER(Material, yellow100, 0xFFF9C4)
TOLKARO_HEX_MEMBER(Material, yellow200, 0xFFF59D)
TOLKARO_HEX_MEMBER(Material, yellow300, 0xFFF176)
TOLKARO_HEX_MEMBER(Material, yellow400, 0xFFEE58)
TOLKARO_HEX_MEMBER(Material, yellow500, 0xFFEB3B)
TOLKARO_HEX_MEMBER(Material, yellow600, 0xFDD835)
TOLKARO_HEX_MEMBER(Material, yellow700, 0xFBC02D)
TOLKARO_HEX_MEMBER(Material, yellow800, 0xF9A825)
TOLKARO_HEX_MEMBER(Material, yellow900, 0xF57F17)
TOLKARO_HEX_MEMBER(Material, yellowA100, 0xFFFF8D)
TOLKARO_HEX_MEMBER(Material, yellowA200, 0xFFFF00)
TOLKARO_HEX_MEMBER(Material, yellowA400, 0xFFEA00)
TOLKARO_HEX_MEMBER(Material, yellowA700, 0xFFD600)
const ui::Color& Material::amber() { return amber500(); }
// Red is 255 in all 14 shades, so code that judges lightness by the red level cannot tell amber50
// from amber900. From amber600 on to amber900 blue is 0 as well, and green alone carries the
// change: 179, 160, 143, 111. Neither CSS nor FlatUI has a member called amber, which makes this a
// name that cannot be confused with one in another group.
TOLKARO_HEX_MEMBER(Material, amber50, 0xFFF8E1)
TOLKARO_HEX_MEMBER(Material, amber100, 0xFFECB3)
TOLKARO_HEX_MEMBER(Material, amber200, 0xFFE082)
TOLKARO_HEX_MEMBER(Material, amber300, 0xFFD54F)
TOLKARO_HEX_MEMBER(Material, amber400, 0xFFCA28)
TOLKARO_HEX_MEMBER(Material, amber500, 0xFFC107)
TOLKARO_HEX_MEMBER(Material, amber600, 0xFFB300)
TOLKARO_HEX_MEMBER(Material, amber700, 0xFFA000)
TOLKARO_HEX_MEMBER(Material, amber800, 0xFF8F00)
TOLKARO_HEX_MEMBER(Material, amber900, 0xFF6F00)
TOLKARO_HEX_MEMBER(Material, amberA100, 0xFFE57F)
TOLKARO_HEX_MEMBER(Material, amberA200, 0xFFD740)
TOLKARO_HEX_MEMBER(Material, amberA400, 0xFFC400)
TOLKARO_HEX_MEMBER(Material, amberA700, 0xFFAB00)
const ui::Color& Material::orange() { return orange500(); }
// Three groups hold an orange of this kind and no two agree: Material::orange() is 0xFF9800, or
// 255, 152, 0, CSS::orange() is 0xFFA500, or 255, 165, 0, and FlatUI has flatOrange at 0xF39C12,
// or 243, 156, 18. The differences are small enough to miss by eye, so check the group when a
// screen looks slightly off. orangeA200 also sits near amberA700: 0xFFAB40 and 0xFFAB00 differ in
// blue only.
TOLKARO_HEX_MEMBER(Material, orange50, 0xFFF3E0)
TOLKARO_HEX_MEMBER(Material, orange100, 0xFFE0B2)
TOLKARO_HEX_MEMBER(Material, orange200, 0xFFCC80)
TOLKARO_HEX_MEMBER(Material, orange300, 0xFFB74D)
TOLKARO_HEX_MEMBER(Material, orange400, 0xFFA726)
TOLKARO_HEX_MEMBER(Material, orange500, 0xFF9800)
TOLKARO_HEX_MEMBER(Material, orange600, 0xFB8C00)
TOLKARO_HEX_MEMBER(Material, orange700, 0xF57C00)
TOLKARO_HEX_MEMBER(Material, orange800, 0xEF6C00)
TOLKARO_HEX_MEMBER(Material, orange900, 0xE65100)
TOLKARO_HEX_MEMBER(Material, orangeA100, 0xFFD180)
TOLKARO_HEX_MEMBER(Material, orangeA200, 0xFFAB40)
TOLKARO_HEX_MEMBER(Material, orangeA400, 0xFF9100)
TOLKARO_HEX_MEMBER(Material, orangeA700, 0xFF6D00)
const ui::Color& Material::deepOrange() { return deepOrange500(); }
// The lightest shade does not have the highest red: deepOrange50 is 0xFBE9E7 with red at 251,
// while deepOrange100 to deepOrange500 have 255. It is still the lightest, because its green and
// blue are 233 and 231 against 204 and 188 in deepOrange100. Comparing shades by lightness
// therefore needs all three levels. This is the last family with A shades; the three after it stop
// at 900.
TOLKARO_HEX_MEMBER(Material, deepOrange50, 0xFBE9E7)
TOLKARO_HEX_MEMBER(Material, deepOrange100, 0xFFCCBC)
TOLKARO_HEX_MEMBER(Material, deepOrange200, 0xFFAB91)
TOLKARO_HEX_MEMBER(Material, deepOrange300, 0xFF8A65)
TOLKARO_HEX_MEMBER(Material, deepOrange400, 0xFF7043)
TOLKARO_HEX_MEMBER(Material, deepOrange500, 0xFF5722)
TOLKARO_HEX_MEMBER(Material, deepOrange600, 0xF4511E)
TOLKARO_HEX_MEMBER(Material, deepOrange700, 0xE64A19)
TOLKARO_HEX_MEMBER(Material, deepOrange800, 0xD84315)
TOLKARO_HEX_MEMBER(Material, deepOrange900, 0xBF360C)
TOLKARO_HEX_MEMBER(Material, deepOrangeA100, 0xFF9E80)
TOLKARO_HEX_MEMBER(Material, deepOrangeA200, 0xFF6E40)
TOLKARO_HEX_MEMBER(Material, deepOrangeA400, 0xFF3D00)
TOLKARO_HEX_MEMBER(Material, deepOrangeA700, 0xDD2C00)
const ui::Color& Material::brown() { return brown500(); }
// Brown has no A shades, and neither have grey and blueGrey, so these families take ten macro
// lines where the earlier ones take fourteen. Code that puts together names such as "brownA100"
// from a family and a shade finds no row for them in members() and has to cope with that.
// Material::brown() is 121, 85, 72, while CSS::brown() is the much redder 0xA52A2A, or 165, 42,
// 42.
TOLKARO_HEX_MEMBER(Material, brown50, 0xEFEBE9)
TOLKARO_HEX_MEMBER(Material, brown100, 0xD7CCC8)
TOLKARO_HEX_MEMBER(Material, brown200, 0xBCAAA4)
TOLKARO_HEX_MEMBER(Material, brown300, 0xA1887F)
TOLKARO_HEX_MEMBER(Material, brown400, 0x8D6E63)
TOLKARO_HEX_MEMBER(Material, brown500, 0x795548)
TOLKARO_HEX_MEMBER(Material, brown600, 0x6D4C41)
TOLKARO_HEX_MEMBER(Material, brown700, 0x5D4037)
TOLKARO_HEX_MEMBER(Material, brown800, 0x4E342E)
TOLKARO_HEX_MEMBER(Material, brown900, 0x3E2723)
const ui::Color& Material::grey() { return grey500(); }
// The three levels are equal in each of these shades, so a digit pair that differs from its
// neighbours would add a tint: grey500 is 158 three times over. CSS::grey() is darker at 128. Some
// values occur elsewhere too, each time in a separate object: grey50 and grey200 repeat
// kColorFAFAFA() and kColorEEEEEE(), and grey100 repeats CSS::whiteSmoke(). Material has only the
// spelling "grey", where CSS has "gray" beside it.
TOLKARO_HEX_MEMBER(Material, grey50, 0xFAFAFA)
TOLKARO_HEX_MEMBER(Material, grey100, 0xF5F5F5)
TOLKARO_HEX_MEMBER(Material, grey200, 0xEEEEEE)
TOLKARO_HEX_MEMBER(Material, grey300, 0xE0E0E0)
TOLKARO_HEX_MEMBER(Material, grey400, 0xBDBDBD)
TOLKARO_HEX_MEMBER(Material, grey500, 0x9E9E9E)
TOLKARO_HEX_MEMBER(Material, grey600, 0x757575)
TOLKARO_HEX_MEMBER(Material, grey700, 0x616161)
TOLKARO_HEX_MEMBER(Material, grey800, 0x424242)
TOLKARO_HEX_MEMBER(Material, grey900, 0x212121)
const ui::Color& Material::blueGrey() { return blueGrey500(); }
// Blue is the highest level and red the lowest in each shade here, which gives the cool tint:
// blueGrey500 is 96, 125, 139. black and white close the group as single colours, with no shades
// and no forwarding name. Zero digits do not mean a clear colour, since the second argument of 1
// makes black opaque. The CSS and FlatUI lines below have no forwarding names either, so two CSS
// names for one colour, such as aqua and cyan, repeat the literal and must be edited together.
TOLKARO_HEX_MEMBER(Material, blueGrey50, 0xECEFF1)
TOLKARO_HEX_MEMBER(Material, blueGrey100, 0xCFD8DC)
TOLKARO_HEX_MEMBER(Material, blueGrey200, 0xB0BEC5)
TOLKARO_HEX_MEMBER(Material, blueGrey300, 0x90A4AE)
TOLKARO_HEX_MEMBER(Material, blueGrey400, 0x78909C)
TOLKARO_HEX_MEMBER(Material, blueGrey500, 0x607D8B)
TOLKARO_HEX_MEMBER(Material, blueGrey600, 0x546E7A)
TOLKARO_HEX_MEMBER(Material, blueGrey700, 0x455A64)
TOLKARO_HEX_MEMBER(Material, blueGrey800, 0x37474F)
TOLKARO_HEX_MEMBER(Material, blueGrey900, 0x263238)
TOLKARO_HEX_MEMBER(Material, black, 0x000000)
TOLKARO_HEX_MEMBER(Material, white, 0xFFFFFF)

TOLKARO_HEX_MEMBER(CSS, aliceBlue, 0xF0F8FF)
TOLKARO_HEX_MEMBER(CSS, antiqueWhite, 0xFAEBD7)
TOLKARO_HEX_MEMBER(CSS, aqua, 0x00FFFF)
TOLKARO_HEX_MEMBER(CSS, aquamarine, 0x7FFFD4)
TOLKARO_HEX_MEMBER(CSS, azure, 0xF0FFFF)
TOLKARO_HEX_MEMBER(CSS, beige, 0xF5F5DC)
TOLKARO_HEX_MEMBER(CSS, bisque, 0xFFE4C4)
TOLKARO_HEX_MEMBER(CSS, black, 0x000000)
TOLKARO_HEX_MEMBER(CSS, blanchedAlmond, 0xFFEBCD)
TOLKARO_HEX_MEMBER(CSS, blue, 0x0000FF)
TOLKARO_HEX_MEMBER(CSS, blueViolet, 0x8A2BE2)
TOLKARO_HEX_MEMBER(CSS, brown, 0xA52A2A)
TOLKARO_HEX_MEMBER(CSS, burlyWood, 0xDEB887)
TOLKARO_HEX_MEMBER(CSS, cadetBlue, 0x5F9EA0)
TOLKARO_HEX_MEMBER(CSS, chartreuse, 0x7FFF00)
TOLKARO_HEX_MEMBER(CSS, chocolate, 0xD2691E)
TOLKARO_HEX_MEMBER(CSS, coral, 0xFF7F50)
TOLKARO_HEX_MEMBER(CSS, cornflowerBlue, 0x6495ED)
TOLKARO_HEX_MEMBER(CSS, cornsilk, 0xFFF8DC)
TOLKARO_HEX_MEMBER(CSS, crimson, 0xDC143C)
TOLKARO_HEX_MEMBER(CSS, cyan, 0x00FFFF)
TOLKARO_HEX_MEMBER(CSS, darkBlue, 0x00008B)
TOLKARO_HEX_MEMBER(CSS, darkCyan, 0x008B8B)
TOLKARO_HEX_MEMBER(CSS, darkGoldenRod, 0xB8860B)
TOLKARO_HEX_MEMBER(CSS, darkGray, 0xA9A9A9)
TOLKARO_HEX_MEMBER(CSS, darkGrey, 0xA9A9A9)
TOLKARO_HEX_MEMBER(CSS, darkGreen, 0x006400)
TOLKARO_HEX_MEMBER(CSS, darkKhaki, 0xBDB76B)
TOLKARO_HEX_MEMBER(CSS, darkMagenta, 0x8B008B)
TOLKARO_HEX_MEMBER(CSS, darkOliveGreen, 0x556B2F)
TOLKARO_HEX_MEMBER(CSS, darkOrange, 0xFF8C00)
TOLKARO_HEX_MEMBER(CSS, darkOrchid, 0x9932CC)
TOLKARO_HEX_MEMBER(CSS, darkRed, 0x8B0000)
TOLKARO_HEX_MEMBER(CSS, darkSalmon, 0xE9967A)
TOLKARO_HEX_MEMBER(CSS, darkSeaGreen, 0x8FBC8F)
TOLKARO_HEX_MEMBER(CSS, darkSlateBlue, 0x483D8B)
TOLKARO_HEX_MEMBER(CSS, darkSlateGray, 0x2F4F4F)
TOLKARO_HEX_MEMBER(CSS, darkSlateGrey, 0x2F4F4F)
TOLKARO_HEX_MEMBER(CSS, darkTurquoise, 0x00CED1)
TOLKARO_HEX_MEMBER(CSS, darkViolet, 0x9400D3)
TOLKARO_HEX_MEMBER(CSS, deepPink, 0xFF1493)
TOLKARO_HEX_MEMBER(CSS, deepSkyBlue, 0x00BFFF)
TOLKARO_HEX_MEMBER(CSS, dimGray, 0x696969)
TOLKARO_HEX_MEMBER(CSS, dimGrey, 0x696969)
TOLKARO_HEX_MEMBER(CSS, dodgerBlue, 0x1E90FF)
TOLKARO_HEX_MEMBER(CSS, fireBrick, 0xB22222)
TOLKARO_HEX_MEMBER(CSS, floralWhite, 0xFFFAF0)
TOLKARO_HEX_MEMBER(CSS, forestGreen, 0x228B22)
TOLKARO_HEX_MEMBER(CSS, fuchsia, 0xFF00FF)
TOLKARO_HEX_MEMBER(CSS, gainsboro, 0xDCDCDC)
TOLKARO_HEX_MEMBER(CSS, ghostWhite, 0xF8F8FF)
TOLKARO_HEX_MEMBER(CSS, gold, 0xFFD700)
TOLKARO_HEX_MEMBER(CSS, goldenRod, 0xDAA520)
TOLKARO_HEX_MEMBER(CSS, gray, 0x808080)
TOLKARO_HEX_MEMBER(CSS, grey, 0x808080)
TOLKARO_HEX_MEMBER(CSS, green, 0x008000)
TOLKARO_HEX_MEMBER(CSS, greenYellow, 0xADFF2F)
TOLKARO_HEX_MEMBER(CSS, honeyDew, 0xF0FFF0)
TOLKARO_HEX_MEMBER(CSS, hotPink, 0xFF69B4)
TOLKARO_HEX_MEMBER(CSS, indianRed, 0xCD5C5C)
TOLKARO_HEX_MEMBER(CSS, indigo, 0x4B0082)
TOLKARO_HEX_MEMBER(CSS, ivory, 0xFFFFF0)
TOLKARO_HEX_MEMBER(CSS, khaki, 0xF0E68C)
TOLKARO_HEX_MEMBER(CSS, lavender, 0xE6E6FA)
TOLKARO_HEX_MEMBER(CSS, lavenderBlush, 0xFFF0F5)
TOLKARO_HEX_MEMBER(CSS, lawnGreen, 0x7CFC00)
TOLKARO_HEX_MEMBER(CSS, lemonChiffon, 0xFFFACD)
TOLKARO_HEX_MEMBER(CSS, lightBlue, 0xADD8E6)
TOLKARO_HEX_MEMBER(CSS, lightCoral, 0xF08080)
TOLKARO_HEX_MEMBER(CSS, lightCyan, 0xE0FFFF)
TOLKARO_HEX_MEMBER(CSS, lightGoldenRodYellow, 0xFAFAD2)
TOLKARO_HEX_MEMBER(CSS, lightGray, 0xD3D3D3)
TOLKARO_HEX_MEMBER(CSS, lightGrey, 0xD3D3D3)
TOLKARO_HEX_MEMBER(CSS, lightGreen, 0x90EE90)
TOLKARO_HEX_MEMBER(CSS, lightPink, 0xFFB6C1)
TOLKARO_HEX_MEMBER(CSS, lightSalmon, 0xFFA07A)
TOLKARO_HEX_MEMBER(CSS, lightSeaGreen, 0x20B2AA)
TOLKARO_HEX_MEMBER(CSS, lightSkyBlue, 0x87CEFA)
TOLKARO_HEX_MEMBER(CSS, lightSlateGray, 0x778899)
TOLKARO_HEX_MEMBER(CSS, lightSlateGrey, 0x778899)
TOLKARO_HEX_MEMBER(CSS, lightSteelBlue, 0xB0C4DE)
TOLKARO_HEX_MEMBER(CSS, lightYellow, 0xFFFFE0)
TOLKARO_HEX_MEMBER(CSS, lime, 0x00FF00)
TOLKARO_HEX_MEMBER(CSS, limeGreen, 0x32CD32)
TOLKARO_HEX_MEMBER(CSS, linen, 0xFAF0E6)
TOLKARO_HEX_MEMBER(CSS, magenta, 0xFF00FF)
TOLKARO_HEX_MEMBER(CSS, maroon, 0x800000)
TOLKARO_HEX_MEMBER(CSS, mediumAquaMarine, 0x66CDAA)
TOLKARO_HEX_MEMBER(CSS, mediumBlue, 0x0000CD)
TOLKARO_HEX_MEMBER(CSS, mediumOrchid, 0xBA55D3)
TOLKARO_HEX_MEMBER(CSS, mediumPurple, 0x9370DB)
TOLKARO_HEX_MEMBER(CSS, mediumSeaGreen, 0x3CB371)
TOLKARO_HEX_MEMBER(CSS, mediumSlateBlue, 0x7B68EE)
TOLKARO_HEX_MEMBER(CSS, mediumSpringGreen, 0x00FA9A)
TOLKARO_HEX_MEMBER(CSS, mediumTurquoise, 0x48D1CC)
TOLKARO_HEX_MEMBER(CSS, mediumVioletRed, 0xC71585)
TOLKARO_HEX_MEMBER(CSS, midnightBlue, 0x191970)
TOLKARO_HEX_MEMBER(CSS, mintCream, 0xF5FFFA)
TOLKARO_HEX_MEMBER(CSS, mistyRose, 0xFFE4E1)
TOLKARO_HEX_MEMBER(CSS, moccasin, 0xFFE4B5)
TOLKARO_HEX_MEMBER(CSS, navajoWhite, 0xFFDEAD)
TOLKARO_HEX_MEMBER(CSS, navy, 0x000080)
TOLKARO_HEX_MEMBER(CSS, oldLace, 0xFDF5E6)
TOLKARO_HEX_MEMBER(CSS, olive, 0x808000)
TOLKARO_HEX_MEMBER(CSS, oliveDrab, 0x6B8E23)
TOLKARO_HEX_MEMBER(CSS, orange, 0xFFA500)
TOLKARO_HEX_MEMBER(CSS, orangeRed, 0xFF4500)
TOLKARO_HEX_MEMBER(CSS, orchid, 0xDA70D6)
TOLKARO_HEX_MEMBER(CSS, paleGoldenRod, 0xEEE8AA)
TOLKARO_HEX_MEMBER(CSS, paleGreen, 0x98FB98)
TOLKARO_HEX_MEMBER(CSS, paleTurquoise, 0xAFEEEE)
TOLKARO_HEX_MEMBER(CSS, paleVioletRed, 0xDB7093)
TOLKARO_HEX_MEMBER(CSS, papayaWhip, 0xFFEFD5)
TOLKARO_HEX_MEMBER(CSS, peachPuff, 0xFFDAB9)
TOLKARO_HEX_MEMBER(CSS, peru, 0xCD853F)
TOLKARO_HEX_MEMBER(CSS, pink, 0xFFC0CB)
TOLKARO_HEX_MEMBER(CSS, plum, 0xDDA0DD)
TOLKARO_HEX_MEMBER(CSS, powderBlue, 0xB0E0E6)
TOLKARO_HEX_MEMBER(CSS, purple, 0x800080)
TOLKARO_HEX_MEMBER(CSS, rebeccaPurple, 0x663399)
TOLKARO_HEX_MEMBER(CSS, red, 0xFF0000)
TOLKARO_HEX_MEMBER(CSS, rosyBrown, 0xBC8F8F)
TOLKARO_HEX_MEMBER(CSS, royalBlue, 0x4169E1)
TOLKARO_HEX_MEMBER(CSS, saddleBrown, 0x8B4513)
TOLKARO_HEX_MEMBER(CSS, salmon, 0xFA8072)
TOLKARO_HEX_MEMBER(CSS, sandyBrown, 0xF4A460)
TOLKARO_HEX_MEMBER(CSS, seaGreen, 0x2E8B57)
TOLKARO_HEX_MEMBER(CSS, seaShell, 0xFFF5EE)
TOLKARO_HEX_MEMBER(CSS, sienna, 0xA0522D)
TOLKARO_HEX_MEMBER(CSS, silver, 0xC0C0C0)
TOLKARO_HEX_MEMBER(CSS, skyBlue, 0x87CEEB)
TOLKARO_HEX_MEMBER(CSS, slateBlue, 0x6A5ACD)
TOLKARO_HEX_MEMBER(CSS, slateGray, 0x708090)
TOLKARO_HEX_MEMBER(CSS, slateGrey, 0x708090)
TOLKARO_HEX_MEMBER(CSS, snow, 0xFFFAFA)
TOLKARO_HEX_MEMBER(CSS, springGreen, 0x00FF7F)
TOLKARO_HEX_MEMBER(CSS, steelBlue, 0x4682B4)
TOLKARO_HEX_MEMBER(CSS, tan, 0xD2B48C)
TOLKARO_HEX_MEMBER(CSS, teal, 0x008080)
TOLKARO_HEX_MEMBER(CSS, thistle, 0xD8BFD8)
TOLKARO_HEX_MEMBER(CSS, tomato, 0xFF6347)
TOLKARO_HEX_MEMBER(CSS, turquoise, 0x40E0D0)
TOLKARO_HEX_MEMBER(CSS, violet, 0xEE82EE)
TOLKARO_HEX_MEMBER(CSS, wheat, 0xF5DEB3)
TOLKARO_HEX_MEMBER(CSS, white, 0xFFFFFF)
TOLKARO_HEX_MEMBER(CSS, whiteSmoke, 0xF5F5F5)
TOLKARO_HEX_MEMBER(CSS, yellow, 0xFFFF00)
TOLKARO_HEX_MEMBER(CSS, yellowGreen, 0x9ACD32)

TOLKARO_HEX_MEMBER(FlatUI, turquoise, 0x1ABC9C)
TOLKARO_HEX_MEMBER(FlatUI, greenSea, 0x16A085)
TOLKARO_HEX_MEMBER(FlatUI, emerald, 0x2ECC71)
TOLKARO_HEX_MEMBER(FlatUI, nephritis, 0x27AE60)
TOLKARO_HEX_MEMBER(FlatUI, peterRiver, 0x3498DB)
TOLKARO_HEX_MEMBER(FlatUI, belizeHole, 0x2980B9)
TOLKARO_HEX_MEMBER(FlatUI, amethyst, 0x9B59B6)
TOLKARO_HEX_MEMBER(FlatUI, wisteria, 0x8E44AD)
TOLKARO_HEX_MEMBER(FlatUI, wetAsphalt, 0x34495E)
TOLKARO_HEX_MEMBER(FlatUI, midnightBlue, 0x2C3E50)
TOLKARO_HEX_MEMBER(FlatUI, sunFlower, 0xF1C40F)
TOLKARO_HEX_MEMBER(FlatUI, flatOrange, 0xF39C12)
TOLKARO_HEX_MEMBER(FlatUI, carrot, 0xE67E22)
TOLKARO_HEX_MEMBER(FlatUI, pumkin, 0xD35400)
TOLKARO_HEX_MEMBER(FlatUI, alizarin, 0xE74C3C)
TOLKARO_HEX_MEMBER(FlatUI, pomegranate, 0xC0392B)
TOLKARO_HEX_MEMBER(FlatUI, clouds, 0xECF0F1)
TOLKARO_HEX_MEMBER(FlatUI, silver, 0xBDC3C7)
TOLKARO_HEX_MEMBER(FlatUI, asbestos, 0x7F8C8D)
TOLKARO_HEX_MEMBER(FlatUI, concerte, 0x95A5A6)

std::span<const PaletteMember> Social::members() {
    // The array is static because the returned span only points at it; an ordinary local array
    // would be gone when the function returns, leaving the caller with a dangling view. The rows
    // hold the address of an accessor, not a colour, so making the list builds no colours:
    // facebook's colour comes into being when someone calls through its row. The 26 rows stand in
    // the order of the definitions above, which is the order a caller sees.
    static const PaletteMember all[] = {
        {"facebook", &Social::facebook},
        {"twitter", &Social::twitter},
        {"googlePlus", &Social::googlePlus},
        {"linkedIn", &Social::linkedIn},
        {"vimeo", &Social::vimeo},
        {"youtube", &Social::youtube},
        {"instagram", &Social::instagram},
        {"pinterest", &Social::pinterest},
        {"flickr", &Social::flickr},
        {"yahoo", &Social::yahoo},
        {"soundCloud", &Social::soundCloud},
        {"tumblr", &Social::tumblr},
        {"foursquare", &Social::foursquare},
        {"swarm", &Social::swarm},
        {"dribbble", &Social::dribbble},
        {"reddit", &Social::reddit},
        {"devianArt", &Social::devianArt},
        {"pocket", &Social::pocket},
        {"quora", &Social::quora},
        {"slideShare", &Social::slideShare},
        {"px500", &Social::px500},
        {"listly", &Social::listly},
        {"vine", &Social::vine},
        {"skype", &Social::skype},
        {"stumbleUpon", &Social::stumbleUpon},
        {"snapchat", &Social::snapchat},
    };
    // The array turns into a span that takes its length from the array type, 26 here. There is no
    // separate count to keep in step, so adding or removing a row is enough.
    return all;
}

// Lists the whole Material group, 275 rows: 16 families of 15 names, 3 families of 11, and black
// and white. Since 19 of the names forward to a 500 shade, the rows lead to 256 separate colour
// objects. A caller that shows one swatch for each row shows 19 colours twice, and one that wants
// them once has to drop the plain names or compare the addresses that the accessors return.
std::span<const PaletteMember> Material::members() {
    // A family's rows stand together: the plain name first, then 50 to 900, then the A shades if
    // it has any. This is neither alphabetical nor numeric order as text, since "red50" comes
    // before "red100", so a lookup by name has to scan and cannot use binary search. The name and
    // the address in a row are written separately and the compiler does not compare them: a row
    // pairing "red50" with &Material::red100 would build and return the wrong colour.
    static const PaletteMember all[] = {
        {"red", &Material::red},
        {"red50", &Material::red50},
        {"red100", &Material::red100},
        {"red200", &Material::red200},
        {"red300", &Material::red300},
        {"red400", &Material::red400},
        {"red500", &Material::red500},
        {"red600", &Material::red600},
        {"red700", &Material::red700},
        {"red800", &Material::red800},
        {"red900", &Material::red900},
        {"redA100", &Material::redA100},
        {"redA200", &Material::redA200},
        {"redA400", &Material::redA400},
        {"redA700", &Material::redA700},
        {"pink", &Material::pink},
        {"pink50", &Material::pink50},
        {"pink100", &Material::pink100},
        {"pink200", &Material::pink200},
        {"pink300", &Material::pink300},
        {"pink400", &Material::pink400},
        {"pink500", &Material::pink500},
        {"pink600", &Material::pink600},
        {"pink700", &Material::pink700},
        {"pink800", &Material::pink800},
        {"pink900", &Material::pink900},
        {"pinkA100", &Material::pinkA100},
        {"pinkA200", &Material::pinkA200},
        {"pinkA400", &Material::pinkA400},
        {"pinkA700", &Material::pinkA700},
        {"purple", &Material::purple},
        {"purple50", &Material::purple50},
        {"purple100", &Material::purple100},
        {"purple200", &Material::purple200},
        {"purple300", &Material::purple300},
        {"purple400", &Material::purple400},
        {"purple500", &Material::purple500},
        {"purple600", &Material::purple600},
        {"purple700", &Material::purple700},
        {"purple800", &Material::purple800},
        {"purple900", &Material::purple900},
        {"purpleA100", &Material::purpleA100},
        {"purpleA200", &Material::purpleA200},
        {"purpleA400", &Material::purpleA400},
        {"purpleA700", &Material::purpleA700},
        {"deepPurple", &Material::deepPurple},
        {"deepPurple50", &Material::deepPurple50},
        {"deepPurple100", &Material::deepPurple100},
        {"deepPurple200", &Material::deepPurple200},
        {"deepPurple300", &Material::deepPurple300},
        {"deepPurple400", &Material::deepPurple400},
        {"deepPurple500", &Material::deepPurple500},
        {"deepPurple600", &Material::deepPurple600},
        {"deepPurple700", &Material::deepPurple700},
        {"deepPurple800", &Material::deepPurple800},
        {"deepPurple900", &Material::deepPurple900},
        {"deepPurpleA100", &Material::deepPurpleA100},
        {"deepPurpleA200", &Material::deepPurpleA200},
        {"deepPurpleA400", &Material::deepPurpleA400},
        {"deepPurpleA700", &Material::deepPurpleA700},
        {"indigo", &Material::indigo},
        {"indigo50", &Material::indigo50},
        {"indigo100", &Material::indigo100},
        {"indigo200", &Material::indigo200},
        {"indigo300", &Material::indigo300},
        {"indigo400", &Material::indigo400},
        {"indigo500", &Material::indigo500},
        {"indigo600", &Material::indigo600},
        {"indigo700", &Material::indigo700},
        {"indigo800", &Material::indigo800},
        {"indigo900", &Material::indigo900},
        {"indigoA100", &Material::indigoA100},
        {"indigoA200", &Material::indigoA200},
        {"indigoA400", &Material::indigoA400},
        {"indigoA700", &Material::indigoA700},
        {"blue", &Material::blue},
        {"blue50", &Material::blue50},
        {"blue100", &Material::blue100},
        {"blue200", &Material::blue200},
        {"blue300", &Material::blue300},
        {"blue400", &Material::blue400},
        {"blue500", &Material::blue500},
        {"blue600", &Material::blue600},
        {"blue700", &Material::blue700},
        {"blue800", &Material::blue800},
        {"blue900", &Material::blue900},
        {"blueA100", &Material::blueA100},
        {"blueA200", &Material::blueA200},
        {"blueA400", &Material::blueA400},
        {"blueA700", &Material::blueA700},
        {"lightBlue", &Material::lightBlue},
        {"lightBlue50", &Material::lightBlue50},
        {"lightBlue100", &Material::lightBlue100},
        {"lightBlue200", &Material::lightBlue200},
        {"lightBlue300", &Material::lightBlue300},
        {"lightBlue400", &Material::lightBlue400},
        {"lightBlue500", &Material::lightBlue500},
        {"lightBlue600", &Material::lightBlue600},
        {"lightBlue700", &Material::lightBlue700},
        {"lightBlue800", &Material::lightBlue800},
        {"lightBlue900", &Material::lightBlue900},
        {"lightBlueA100", &Material::lightBlueA100},
        {"lightBlueA200", &Material::lightBlueA200},
        {"lightBlueA400", &Material::lightBlueA400},
        {"lightBlueA700", &Material::lightBlueA700},
        {"cyan", &Material::cyan},
        {"cyan50", &Material::cyan50},
        {"cyan100", &Material::cyan100},
        {"cyan200", &Material::cyan200},
        {"cyan300", &Material::cyan300},
        {"cyan400", &Material::cyan400},
        {"cyan500", &Material::cyan500},
        {"cyan600", &Material::cyan600},
        {"cyan700", &Material::cyan700},
        {"cyan800", &Material::cyan800},
        {"cyan900", &Material::cyan900},
        {"cyanA100", &Material::cyanA100},
        {"cyanA200", &Material::cyanA200},
        {"cyanA400", &Material::cyanA400},
        {"cyanA700", &Material::cyanA700},
        {"teal", &Material::teal},
        {"teal50", &Material::teal50},
        {"teal100", &Material::teal100},
        {"teal200", &Material::teal200},
        {"teal300", &Material::teal300},
        {"teal400", &Material::teal400},
        {"teal500", &Material::teal500},
        {"teal600", &Material::teal600},
        {"teal700", &Material::teal700},
        {"teal800", &Material::teal800},
        {"teal900", &Material::teal900},
        {"tealA100", &Material::tealA100},
        {"tealA200", &Material::tealA200},
        {"tealA400", &Material::tealA400},
        {"tealA700", &Material::tealA700},
        {"green", &Material::green},
        {"green50", &Material::green50},
        {"green100", &Material::green100},
        {"green200", &Material::green200},
        {"green300", &Material::green300},
        {"green400", &Material::green400},
        {"green500", &Material::green500},
        {"green600", &Material::green600},
        {"green700", &Material::green700},
        {"green800", &Material::green800},
        {"green900", &Material::green900},
        {"greenA100", &Material::greenA100},
        {"greenA200", &Material::greenA200},
        {"greenA400", &Material::greenA400},
        {"greenA700", &Material::greenA700},
        {"lightGreen", &Material::lightGreen},
        {"lightGreen50", &Material::lightGreen50},
        {"lightGreen100", &Material::lightGreen100},
        {"lightGreen200", &Material::lightGreen200},
        {"lightGreen300", &Material::lightGreen300},
        {"lightGreen400", &Material::lightGreen400},
        {"lightGreen500", &Material::lightGreen500},
        {"lightGreen600", &Material::lightGreen600},
        {"lightGreen700", &Material::lightGreen700},
        {"lightGreen800", &Material::lightGreen800},
        {"lightGreen900", &Material::lightGreen900},
        {"lightGreenA100", &Material::lightGreenA100},
        {"lightGreenA200", &Material::lightGreenA200},
        {"lightGreenA400", &Material::lightGreenA400},
        {"lightGreenA700", &Material::lightGreenA700},
        {"lime", &Material::lime},
        {"lime50", &Material::lime50},
        {"lime100", &Material::lime100},
        {"lime200", &Material::lime200},
        {"lime300", &Material::lime300},
        {"lime400", &Material::lime400},
        {"lime500", &Material::lime500},
        {"lime600", &Material::lime600},
        {"lime700", &Material::lime700},
        {"lime800", &Material::lime800},
        {"lime900", &Material::lime900},
        {"limeA100", &Material::limeA100},
        {"limeA200", &Material::limeA200},
        {"limeA400", &Material::limeA400},
        {"limeA700", &Material::limeA700},
        {"yellow", &Material::yellow},
        {"yellow50", &Material::yellow50},
        {"yellow100", &Material::yellow100},
        {"yellow200", &Material::yellow200},
        {"yellow300", &Material::yellow300},
        {"yellow400", &Material::yellow400},
        {"yellow500", &Material::yellow500},
        {"yellow600", &Material::yellow600},
        {"yellow700", &Material::yellow700},
        {"yellow800", &Material::yellow800},
        {"yellow900", &Material::yellow900},
        {"yellowA100", &Material::yellowA100},
        {"yellowA200", &Material::yellowA200},
        {"yellowA400", &Material::yellowA400},
        {"yellowA700", &Material::yellowA700},
        {"amber", &Material::amber},
        {"amber50", &Material::amber50},
        {"amber100", &Material::amber100},
        {"amber200", &Material::amber200},
        {"amber300", &Material::amber300},
        {"amber400", &Material::amber400},
        {"amber500", &Material::amber500},
        {"amber600", &Material::amber600},
        {"amber700", &Material::amber700},
        {"amber800", &Material::amber800},
        {"amber900", &Material::amber900},
        {"amberA100", &Material::amberA100},
        {"amberA200", &Material::amberA200},
        {"amberA400", &Material::amberA400},
        {"amberA700", &Material::amberA700},
        {"orange", &Material::orange},
        {"orange50", &Material::orange50},
        {"orange100", &Material::orange100},
        {"orange200", &Material::orange200},
        {"orange300", &Material::orange300},
        {"orange400", &Material::orange400},
        {"orange500", &Material::orange500},
        {"orange600", &Material::orange600},
        {"orange700", &Material::orange700},
        {"orange800", &Material::orange800},
        {"orange900", &Material::orange900},
        {"orangeA100", &Material::orangeA100},
        {"orangeA200", &Material::orangeA200},
        {"orangeA400", &Material::orangeA400},
        {"orangeA700", &Material::orangeA700},
        {"deepOrange", &Material::deepOrange},
        {"deepOrange50", &Material::deepOrange50},
        {"deepOrange100", &Material::deepOrange100},
        {"deepOrange200", &Material::deepOrange200},
        {"deepOrange300", &Material::deepOrange300},
        {"deepOrange400", &Material::deepOrange400},
        {"deepOrange500", &Material::deepOrange500},
        {"deepOrange600", &Material::deepOrange600},
        {"deepOrange700", &Material::deepOrange700},
        {"deepOrange800", &Material::deepOrange800},
        {"deepOrange900", &Material::deepOrange900},
        {"deepOrangeA100", &Material::deepOrangeA100},
        {"deepOrangeA200", &Material::deepOrangeA200},
        {"deepOrangeA400", &Material::deepOrangeA400},
        {"deepOrangeA700", &Material::deepOrangeA700},
        {"brown", &Material::brown},
        {"brown50", &Material::brown50},
        {"brown100", &Material::brown100},
        {"brown200", &Material::brown200},
        {"brown300", &Material::brown300},
        {"brown400", &Material::brown400},
        {"brown500", &Material::brown500},
        {"brown600", &Material::brown600},
        {"brown700", &Material::brown700},
        {"brown800", &Material::brown800},
        {"brown900", &Material::brown900},
        {"grey", &Material::grey},
        {"grey50", &Material::grey50},
        {"grey100", &Material::grey100},
        {"grey200", &Material::grey200},
        {"grey300", &Material::grey300},
        {"grey400", &Material::grey400},
        {"grey500", &Material::grey500},
        {"grey600", &Material::grey600},
        {"grey700", &Material::grey700},
        {"grey800", &Material::grey800},
        {"grey900", &Material::grey900},
        {"blueGrey", &Material::blueGrey},
        {"blueGrey50", &Material::blueGrey50},
        {"blueGrey100", &Material::blueGrey100},
        {"blueGrey200", &Material::blueGrey200},
        {"blueGrey300", &Material::blueGrey300},
        {"blueGrey400", &Material::blueGrey400},
        {"blueGrey500", &Material::blueGrey500},
        {"blueGrey600", &Material::blueGrey600},
        {"blueGrey700", &Material::blueGrey700},
        {"blueGrey800", &Material::blueGrey800},
        {"blueGrey900", &Material::blueGrey900},
        {"black", &Material::black},
        {"white", &Material::white},
    };
    // Returning the span copies no rows, however long the table is: it carries a pointer to the
    // first row and a length. The rows are const, so a caller can read the shared table but cannot
    // reorder or rename anything in it.
    return all;
}

// Lists the 148 CSS names. Nine pairs of them share a value: aqua and cyan, fuchsia and magenta,
// and seven spelled with both gray and grey. Unlike red and red500 in Material, the partners are
// separate functions with separate statics, so comparing addresses does not reveal them and only
// the values do. Turning a colour back into a name is therefore ambiguous for these pairs, and a
// scan from the front finds aqua before cyan and gray before grey.
std::span<const PaletteMember> CSS::members() {
    // The rows look alphabetical but are not quite: darkGrey stands before darkGreen, lightGrey
    // before lightGreen and grey before green, because the two spellings of a grey are kept side
    // by side. A binary search would miss some of these names, so search from the front. The
    // strings keep the capitals of the accessors, as in "aliceBlue", so a name taken from a style
    // sheet in lower case, "aliceblue", matches only when case is ignored.
    static const PaletteMember all[] = {
        {"aliceBlue", &CSS::aliceBlue},
        {"antiqueWhite", &CSS::antiqueWhite},
        {"aqua", &CSS::aqua},
        {"aquamarine", &CSS::aquamarine},
        {"azure", &CSS::azure},
        {"beige", &CSS::beige},
        {"bisque", &CSS::bisque},
        {"black", &CSS::black},
        {"blanchedAlmond", &CSS::blanchedAlmond},
        {"blue", &CSS::blue},
        {"blueViolet", &CSS::blueViolet},
        {"brown", &CSS::brown},
        {"burlyWood", &CSS::burlyWood},
        {"cadetBlue", &CSS::cadetBlue},
        {"chartreuse", &CSS::chartreuse},
        {"chocolate", &CSS::chocolate},
        {"coral", &CSS::coral},
        {"cornflowerBlue", &CSS::cornflowerBlue},
        {"cornsilk", &CSS::cornsilk},
        {"crimson", &CSS::crimson},
        {"cyan", &CSS::cyan},
        {"darkBlue", &CSS::darkBlue},
        {"darkCyan", &CSS::darkCyan},
        {"darkGoldenRod", &CSS::darkGoldenRod},
        {"darkGray", &CSS::darkGray},
        {"darkGrey", &CSS::darkGrey},
        {"darkGreen", &CSS::darkGreen},
        {"darkKhaki", &CSS::darkKhaki},
        {"darkMagenta", &CSS::darkMagenta},
        {"darkOliveGreen", &CSS::darkOliveGreen},
        {"darkOrange", &CSS::darkOrange},
        {"darkOrchid", &CSS::darkOrchid},
        {"darkRed", &CSS::darkRed},
        {"darkSalmon", &CSS::darkSalmon},
        {"darkSeaGreen", &CSS::darkSeaGreen},
        {"darkSlateBlue", &CSS::darkSlateBlue},
        {"darkSlateGray", &CSS::darkSlateGray},
        {"darkSlateGrey", &CSS::darkSlateGrey},
        {"darkTurquoise", &CSS::darkTurquoise},
        {"darkViolet", &CSS::darkViolet},
        {"deepPink", &CSS::deepPink},
        {"deepSkyBlue", &CSS::deepSkyBlue},
        {"dimGray", &CSS::dimGray},
        {"dimGrey", &CSS::dimGrey},
        {"dodgerBlue", &CSS::dodgerBlue},
        {"fireBrick", &CSS::fireBrick},
        {"floralWhite", &CSS::floralWhite},
        {"forestGreen", &CSS::forestGreen},
        {"fuchsia", &CSS::fuchsia},
        {"gainsboro", &CSS::gainsboro},
        {"ghostWhite", &CSS::ghostWhite},
        {"gold", &CSS::gold},
        {"goldenRod", &CSS::goldenRod},
        {"gray", &CSS::gray},
        {"grey", &CSS::grey},
        {"green", &CSS::green},
        {"greenYellow", &CSS::greenYellow},
        {"honeyDew", &CSS::honeyDew},
        {"hotPink", &CSS::hotPink},
        {"indianRed", &CSS::indianRed},
        {"indigo", &CSS::indigo},
        {"ivory", &CSS::ivory},
        {"khaki", &CSS::khaki},
        {"lavender", &CSS::lavender},
        {"lavenderBlush", &CSS::lavenderBlush},
        {"lawnGreen", &CSS::lawnGreen},
        {"lemonChiffon", &CSS::lemonChiffon},
        {"lightBlue", &CSS::lightBlue},
        {"lightCoral", &CSS::lightCoral},
        {"lightCyan", &CSS::lightCyan},
        {"lightGoldenRodYellow", &CSS::lightGoldenRodYellow},
        {"lightGray", &CSS::lightGray},
        {"lightGrey", &CSS::lightGrey},
        {"lightGreen", &CSS::lightGreen},
        {"lightPink", &CSS::lightPink},
        {"lightSalmon", &CSS::lightSalmon},
        {"lightSeaGreen", &CSS::lightSeaGreen},
        {"lightSkyBlue", &CSS::lightSkyBlue},
        {"lightSlateGray", &CSS::lightSlateGray},
        {"lightSlateGrey", &CSS::lightSlateGrey},
        {"lightSteelBlue", &CSS::lightSteelBlue},
        {"lightYellow", &CSS::lightYellow},
        {"lime", &CSS::lime},
        {"limeGreen", &CSS::limeGreen},
        {"linen", &CSS::linen},
        {"magenta", &CSS::magenta},
        {"maroon", &CSS::maroon},
        {"mediumAquaMarine", &CSS::mediumAquaMarine},
        {"mediumBlue", &CSS::mediumBlue},
        {"mediumOrchid", &CSS::mediumOrchid},
        {"mediumPurple", &CSS::mediumPurple},
        {"mediumSeaGreen", &CSS::mediumSeaGreen},
        {"mediumSlateBlue", &CSS::mediumSlateBlue},
        {"mediumSpringGreen", &CSS::mediumSpringGreen},
        {"mediumTurquoise", &CSS::mediumTurquoise},
        {"mediumVioletRed", &CSS::mediumVioletRed},
        {"midnightBlue", &CSS::midnightBlue},
        {"mintCream", &CSS::mintCream},
        {"mistyRose", &CSS::mistyRose},
        {"moccasin", &CSS::moccasin},
        {"navajoWhite", &CSS::navajoWhite},
        {"navy", &CSS::navy},
        {"oldLace", &CSS::oldLace},
        {"olive", &CSS::olive},
        {"oliveDrab", &CSS::oliveDrab},
        {"orange", &CSS::orange},
        {"orangeRed", &CSS::orangeRed},
        {"orchid", &CSS::orchid},
        {"paleGoldenRod", &CSS::paleGoldenRod},
        {"paleGreen", &CSS::paleGreen},
        {"paleTurquoise", &CSS::paleTurquoise},
        {"paleVioletRed", &CSS::paleVioletRed},
        {"papayaWhip", &CSS::papayaWhip},
        {"peachPuff", &CSS::peachPuff},
        {"peru", &CSS::peru},
        {"pink", &CSS::pink},
        {"plum", &CSS::plum},
        {"powderBlue", &CSS::powderBlue},
        {"purple", &CSS::purple},
        {"rebeccaPurple", &CSS::rebeccaPurple},
        {"red", &CSS::red},
        {"rosyBrown", &CSS::rosyBrown},
        {"royalBlue", &CSS::royalBlue},
        {"saddleBrown", &CSS::saddleBrown},
        {"salmon", &CSS::salmon},
        {"sandyBrown", &CSS::sandyBrown},
        {"seaGreen", &CSS::seaGreen},
        {"seaShell", &CSS::seaShell},
        {"sienna", &CSS::sienna},
        {"silver", &CSS::silver},
        {"skyBlue", &CSS::skyBlue},
        {"slateBlue", &CSS::slateBlue},
        {"slateGray", &CSS::slateGray},
        {"slateGrey", &CSS::slateGrey},
        {"snow", &CSS::snow},
        {"springGreen", &CSS::springGreen},
        {"steelBlue", &CSS::steelBlue},
        {"tan", &CSS::tan},
        {"teal", &CSS::teal},
        {"thistle", &CSS::thistle},
        {"tomato", &CSS::tomato},
        {"turquoise", &CSS::turquoise},
        {"violet", &CSS::violet},
        {"wheat", &CSS::wheat},
        {"white", &CSS::white},
        {"whiteSmoke", &CSS::whiteSmoke},
        {"yellow", &CSS::yellow},
        {"yellowGreen", &CSS::yellowGreen},
    };
    // Valid indexes run from 0, aliceBlue, to 147, yellowGreen. Each call returns a view of the
    // same array, so a row's address or index stays good between calls, and the caller has nothing
    // to free.
    return all;
}

// Lists the 20 FlatUI colours. Three of the names, turquoise, midnightBlue and silver, occur in
// CSS as well but with other values: turquoise is 0x1ABC9C here and 0x40E0D0 there, midnightBlue
// 0x2C3E50 against 0x191970, and silver 0xBDC3C7 against 0xC0C0C0. Code that merges the lists into
// one table by name has to add the group to the key, or one entry replaces the other.
std::span<const PaletteMember> FlatUI::members() {
    // Rows mostly come in pairs, a lighter colour and then its darker partner, as with emerald,
    // 46, 204, 113, and nephritis, 39, 174, 96. The last pair is the other way round, with
    // asbestos at 127, 140, 141 before the lighter concerte at 149, 165, 166, so do not read
    // lightness from the position. The strings repeat the accessor names letter for letter,
    // including "pumkin" and "concerte", and a lookup has to use these spellings.
    static const PaletteMember all[] = {
        {"turquoise", &FlatUI::turquoise},
        {"greenSea", &FlatUI::greenSea},
        {"emerald", &FlatUI::emerald},
        {"nephritis", &FlatUI::nephritis},
        {"peterRiver", &FlatUI::peterRiver},
        {"belizeHole", &FlatUI::belizeHole},
        {"amethyst", &FlatUI::amethyst},
        {"wisteria", &FlatUI::wisteria},
        {"wetAsphalt", &FlatUI::wetAsphalt},
        {"midnightBlue", &FlatUI::midnightBlue},
        {"sunFlower", &FlatUI::sunFlower},
        {"flatOrange", &FlatUI::flatOrange},
        {"carrot", &FlatUI::carrot},
        {"pumkin", &FlatUI::pumkin},
        {"alizarin", &FlatUI::alizarin},
        {"pomegranate", &FlatUI::pomegranate},
        {"clouds", &FlatUI::clouds},
        {"silver", &FlatUI::silver},
        {"asbestos", &FlatUI::asbestos},
        {"concerte", &FlatUI::concerte},
    };
    // The four functions can each call their table all because the name is local to its function.
    // A fifth group would need the same parts: accessor lines placed before the hex macro is
    // undefined below, and a members() with its own static table.
    return all;
}

}  // namespace palette

#undef TOLKARO_HEX_MEMBER
