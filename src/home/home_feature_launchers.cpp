#include "home/home_feature_launchers.h"

HomeFeatureLaunchers& HomeFeatureLaunchers::shared() {
    static HomeFeatureLaunchers launchers;
    return launchers;
}
