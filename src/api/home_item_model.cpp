/*
 * Holds the fixed table of what the tiles show and fills a HomeItemModel from it. The constructor
 * looks up its style's row once and copies the texts into QStrings, so a model doesn't depend on
 * the table afterwards. The table has no column for subtileStr, which stays empty until someone
 * else sets it.
 */
#include "api/home_item_model.h"

namespace {

// The pointers refer to string literals, which live as long as the program, so a row can be
// returned by value.
struct TileRow {
    const char* image;
    const char* title;
    int index;
    const char* background;
};

// Without a default case, compilers that check enum switches can report a style lacking a row.
// Pictures and numbers may repeat: ejfy shares "home_yyssfy" with yyssfy, and lsjl and czsm both
// carry 10.
TileRow row(HomeItemStyle style) {
    switch (style) {
    case HomeItemStyle::cjtc: return {"home_cjtc", "超精同传", 0, ""};
    case HomeItemStyle::wbfy: return {"home_wbfy", "文本翻译", 8, ""};
    case HomeItemStyle::lxkf: return {"home_lxkf", "联系客服", 0, "lxkf_bg"};
    case HomeItemStyle::yjfk: return {"me_yjfk1", "意见反馈", 13, ""};
    case HomeItemStyle::tscy: return {"home_tscy", "同声传译", 0, "tscy_bg"};
    case HomeItemStyle::yyssfy: return {"home_yyssfy", "应用实时翻译(耳机)", 1, ""};
    case HomeItemStyle::yythtc: return {"home_yythtc", "语音通话同传", 2, ""};
    case HomeItemStyle::rgfy: return {"home_rgfy", "人工翻译", 3, ""};
    case HomeItemStyle::sptc: return {"home_sptc", "视频同传", 4, ""};
    case HomeItemStyle::dhfy: return {"home_dhfy", "电话翻译", 5, ""};
    case HomeItemStyle::tpfy: return {"home_tpfy", "图片翻译(免费)", 6, "tpfy_bg"};
    case HomeItemStyle::wdfy: return {"home_wdfy", "文档翻译", 7, "wdfy_bg"};
    case HomeItemStyle::lsjl: return {"home_lsjl", "历史记录", 10, ""};
    case HomeItemStyle::pmssfy: return {"home_pmssfy", "屏幕实时翻译", 9, "pmssfy_bg"};
    case HomeItemStyle::ejfy: return {"home_yyssfy", "耳机翻译", 14, ""};
    case HomeItemStyle::czsm: return {"home_czsm", "操作说明", 10, ""};
    case HomeItemStyle::fxrj: return {"me_fxrj", "分享软件", 5, ""};
    case HomeItemStyle::swhz: return {"me_swhz", "商务合作", 7, ""};
    case HomeItemStyle::yysb: return {"home_yythtc", "语音识别", 13, ""};
    case HomeItemStyle::spzmsc: return {"home_spzm", "视频字幕生成", 11, "spzm_bg"};
    case HomeItemStyle::zbfy: return {"home_zbfy", "直播翻译", 12, "zbfy_bg"};
    case HomeItemStyle::zxzh: return {"me_zxzh", "注销账号", 9, ""};
    case HomeItemStyle::aims: return {"home_msfy", "面试翻译", 15, ""};
    case HomeItemStyle::hyfy: return {"home_hyfy", "会议翻译", 16, ""};
    }
    return {"", "", 0, ""}; // not reached: every style has a row
}

} // namespace

HomeItemModel::HomeItemModel(HomeItemStyle style) {
    const TileRow tile = row(style);
    // Both optionals hold a value after construction, whatever the style.
    imageStr = QString::fromUtf8(tile.image);
    titleStr = QString::fromUtf8(tile.title);
    index = tile.index;
    bgImgStr = QString::fromUtf8(tile.background);
}
