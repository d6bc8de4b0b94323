#pragma once

#include <QString>

#include <optional>

// The feature tiles of the home window and the account page.
enum class HomeItemStyle {
    cjtc, wbfy, lxkf, yjfk, tscy, yyssfy, yythtc, rgfy, sptc, dhfy, tpfy, wdfy,
    lsjl, pmssfy, ejfy, czsm, fxrj, swhz, yysb, spzmsc, zbfy, zxzh, aims, hyfy,
};

// What a tile shows. `index` is the tile's number in the table; numbers repeat
// across tiles and are not identifiers.
struct HomeItemModel {
    std::optional<QString> imageStr;
    std::optional<QString> titleStr;
    QString subtileStr;
    int index = 0;
    QString bgImgStr;

    explicit HomeItemModel(HomeItemStyle style);
};
