/*
 * Pins down the country table row by row: its content, its order and the picker texts built from
 * it. kExpectedRows is the reference for countryCodeList, and countryCodeStrings is then checked
 * against that list, so the two must keep the same order. The last test looks for a code given to
 * countries that do not share one.
 */
#include <gtest/gtest.h>

#include "common/country_codes.h"

namespace {

// Every row in the order both the picker and the code list deliver it.
const struct {
    // Compared character for character, including the space at the end, which most rows have and a
    // few, such as 中国 China, do not.
    const char* name;
    // Text, as in the rows themselves, although the order follows its numeric value.
    const char* code;
} kExpectedRows[] = {
        {"加拿大 Canada ", "1"},  // 0
        {"美国 United States of America ", "1"},  // 1
        {"俄罗斯 Russia ", "7"},  // 2
        {"奥地利 Austria ", "43"},  // 3
        {"英国 United Kiongdom ", "44"},  // 4
        {"丹麦 Denmark ", "45"},  // 5
        {"古巴 Cuba ", "53"},  // 6
        {"阿根廷 Argentina ", "54"},  // 7
        {"巴西 Brazil", "55"},  // 8
        {"智利 Chile ", "56"},  // 9
        {"哥伦比亚 Colombia ", "57"},  // 10
        {"马来西亚 Malaysia ", "60"},  // 11
        {"澳大利亚(澳洲) Australia ", "61"},  // 12
        {"圣诞岛 Christmas Island ", "61"},  // 13
        {"科科斯（基林）群岛 Cocos (Keeling) Islands ", "61"},  // 14
        {"菲律宾 Philippines", "63"},  // 15
        {"新加坡 Singapore ", "65"},  // 16
        {"泰国 Thailand ", "66"},  // 17
        {"日本 Japan ", "81"},  // 18
        {"韩国 South Korea ", "82"},  // 19
        {"中国 China", "86"},  // 20
        {"阿富汗 Afghanistan ", "93"},  // 21
        {"缅甸 Myanmar (Burma) ", "95"},  // 22
        {"阿尔及利亚 Algeria ", "213"},  // 23
        {"布基纳法索/ 布吉纳法索 Burkina Faso ", "226"},  // 24
        {"贝宁/ 贝南 Benin ", "229"},  // 25
        {"乍得/ 查德 Chad ", "235"},  // 26
        {"中非共和国 Central African Republic", "236"},  // 27
        {"喀麦隆 Cameroon ", "237"},  // 28
        {"刚果共和国 Congo-Brazzaville ", "242"},  // 29
        {"安哥拉 Angola ", "244"},  // 30
        {"阿森松岛/ 亚森欣岛 Ascension Island ", "247"},  // 31
        {"吉布提/ 吉布地 Djibouti ", "253"},  // 32
        {"布隆迪/ 蒲隆地 Burundi ", "257"},  // 33
        {"博茨瓦纳/ 波札那 Botswana ", "267"},  // 34
        {"开曼群岛 Cayman Islands ", "344"},  // 35
        {"阿尔巴尼亚 Albania ", "355"},  // 36
        {"塞浦路斯/ 赛普勒斯 Cyprus ", "357"},  // 37
        {"保加利亚 Bulgaria ", "359"},  // 38
        {"亚美尼亚 Armenia ", "374"},  // 39
        {"白俄罗斯 Belarus ", "375"},  // 40
        {"安道尔 Andorra ", "376"},  // 41
        {"捷克 Czech Republic ", "420"},  // 42
        {"伯利兹/ 贝里斯 Belize ", "501"},  // 43
        {"哥斯达黎加/ 哥斯大黎加 Costa Rica ", "506"},  // 44
        {"玻利维亚 Bolivia ", "591"},  // 45
        {"汶莱 Brunei ", "673"},  // 46
        {"库克群岛 Cook Islands ", "682"},  // 47
        {"香港 Hong Kong ", "852"},  // 48
        {"澳门 Macao ", "853"},  // 49
        {"孟加拉 Bangladesh ", "880"},  // 50
        {"台湾(台湾) Taiwan ", "886"},  // 51
        {"巴林 Bahrain", "973"},  // 52
        {"阿塞拜疆/ 亚塞拜然 Azerbaijan ", "994"},  // 53
        {"巴哈马 Bahamas ", "1242"},  // 54
        {"巴巴多斯/ 巴贝多 Barbados ", "1246"},  // 55
        {"安圭拉/ 安吉拉 Anguilla ", "1264"},  // 56
        {"安提瓜和巴布达/ 安地卡及巴布达 Antigua and Barbuda ", "1268"},  // 57
        {"百慕达 Bermuda ", "1441"},  // 58
};

}  // namespace

// Sorting the codes as text would put "213" before "43"; by number it comes after "95". Rows with
// equal codes, such as the two with "1" and the three with "61", need a stable sort to keep their
// places.
TEST(CountryCodes, RowsAreOrderedByNumericCodeKeepingTableOrderOnTies) {
    const QList<CountryRow> rows = countryCodeList();
    // Asserted because the loop indexes kExpectedRows by the row number and would run past its end
    // if the list were longer. A country added to the table therefore needs a row here too, at its
    // sorted place.
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(std::size(kExpectedRows)));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Name and code are the only keys a row may have.
        EXPECT_EQ(rows[i].size(), 2);
        EXPECT_EQ(rows[i].value("name"), QString::fromUtf8(kExpectedRows[i].name));
        EXPECT_EQ(rows[i].value("code"), QString::fromUtf8(kExpectedRows[i].code));
    }
    EXPECT_EQ(countryCodeList(), rows) << "every call gives the same rows in the same order";
}

TEST(CountryCodes, PickerTextsFollowTheRows) {
    const QStringList texts = countryCodeStrings();
    const QList<CountryRow> rows = countryCodeList();
    // The picker hands back a position in the texts, so both lists need the same length before
    // they are compared by index.
    ASSERT_EQ(texts.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Nothing is put between name and "+", so a space there comes from the name itself.
        EXPECT_EQ(texts[i], rows[i].value("name") + "+" + rows[i].value("code"));
    }
    // Fixed texts for two rows, one whose name has no space at its end and one whose name has it.
    // They also guard against an error that the list and the texts have in common.
    EXPECT_EQ(texts[20], QStringLiteral("中国 China+86"));
    EXPECT_EQ(texts[48], QStringLiteral("香港 Hong Kong +852"));
}

TEST(CountryCodes, NoCodeIsSharedByCountriesOfDifferentNumberingPlans) {
    // Rows may share a code only where the countries share a numbering plan
    // (the North American plan, Australia's plan).
    QMap<QString, QStringList> namesByCode;
    // Groups the names by code, so a code used twice shows up as a list longer than one.
    for (const CountryRow& row : countryCodeList()) {
        namesByCode[row.value("code")].append(row.value("name"));
    }
    for (auto it = namesByCode.cbegin(); it != namesByCode.cend(); ++it) {
        if (it.value().size() > 1) {
            // Judged by the code alone. A new row with a code already in use fails here unless
            // that code is 1 or 61, which catches a code copied from another row.
            EXPECT_TRUE(it.key() == "1" || it.key() == "61") << it.key().toStdString();
        }
    }
}
