#pragma once
// The feed screen's model as QML sees it; cards come from the feed's post list.

#include "social/KIVSocialFeedView.h"
#include "social/KIVSocialPostView.h"

#include <QtQml/qqml.h>

struct KIVSocialFeedViewForeign {
    Q_GADGET
    QML_FOREIGN(KIVSocialFeedView)
    QML_NAMED_ELEMENT(KIVSocialFeedViewModel)
};

struct KIVSocialPostViewForeign {
    Q_GADGET
    QML_FOREIGN(KIVSocialPostView)
    QML_NAMED_ELEMENT(KIVSocialPostViewModel)
    QML_UNCREATABLE("Cards are made by the feed for its posts.")
};
