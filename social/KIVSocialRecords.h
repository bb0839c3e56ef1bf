/*
 * Holds the social data as plain structs and ties each member to its JSON key. Every struct lists
 * its pairs of key and member pointer in wireFields(), which the kivwire helpers mark as required
 * or optional. The structs nest: a feed holds posts, a comments reply holds comments, and the
 * capabilities hold one entry per surface.
 */
#pragma once
// The records of the social endpoints. None supplies a default for a missing key.

#include "client/KIVWire.h"

#include <QString>
#include <map>
#include <optional>
#include <vector>

// What the server declares for one surface.
struct KIVSurfaceCapability {
    // Three states: true, false, or no value at all, so test for presence before reading it.
    std::optional<bool> textPosts;

    static auto wireFields()
    {
        using namespace kivwire;
        return std::tuple{optional("text_posts", &KIVSurfaceCapability::textPosts)};
    }
};

// Keyed by a surface's raw value ("kivlive"), never by its path segment.
struct KIVSocialCapabilities {
    // No value means that no map was given, which differs from a map that is present but empty.
    std::optional<std::map<QString, KIVSurfaceCapability>> surfaces;

    static auto wireFields()
    {
        using namespace kivwire;
        return std::tuple{optional("surfaces", &KIVSocialCapabilities::surfaces)};
    }
};

struct KIVSocialPost {
    QString id;
    QString surface;
    QString authorUserID;
    QString body;
    QString audience;
    QString createdAt; // opaque: shown as received
    // Both counts are 64 bits wide. The card clamps commentCount to an int only to choose a plural
    // form, and still shows the whole number.
    qint64 likeCount = 0;
    qint64 commentCount = 0;
    // These flags choose what a tap on the card sends: a liked post sends "unlike", a saved one
    // "unsave".
    bool liked = false;
    bool saved = false;

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVSocialPost;
        // Key and member are tied only here, so a member can be renamed without changing its key,
        // while a new member stays off the wire until it is listed.
        return std::tuple{required("id", &R::id),
                          required("surface", &R::surface),
                          required("author_user_id", &R::authorUserID),
                          required("body", &R::body),
                          required("audience", &R::audience),
                          required("created_at", &R::createdAt),
                          required("like_count", &R::likeCount),
                          required("comment_count", &R::commentCount),
                          required("liked", &R::liked),
                          required("saved", &R::saved)};
    }
    // Compares every member, so the same id with one more like counts as a different post.
    bool operator==(const KIVSocialPost&) const = default;
};

struct KIVSocialFeed {
    QString surface;
    std::vector<KIVSocialPost> posts;

    static auto wireFields()
    {
        using namespace kivwire;
        return std::tuple{required("surface", &KIVSocialFeed::surface), required("posts", &KIVSocialFeed::posts)};
    }
};

// Always a plain post: the type is fixed here and cannot be chosen by the caller.
struct KIVPublishBody {
    QString body;
    QString audience;
    // The const member also rules out assigning one KIVPublishBody to another; build a new one
    // instead.
    const QString postType = QStringLiteral("post");

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVPublishBody;
        return std::tuple{required("body", &R::body), required("audience", &R::audience),
                          required("post_type", &R::postType)};
    }
};

// The card hands only id and body to QML; userID stays on this side.
struct KIVSocialComment {
    QString id;
    QString userID;
    QString body;

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVSocialComment;
        return std::tuple{required("id", &R::id), required("user_id", &R::userID), required("body", &R::body)};
    }
    bool operator==(const KIVSocialComment&) const = default;
};

// The list sits under a "comments" key inside an object, so it needs a record of its own.
struct KIVComments {
    std::vector<KIVSocialComment> comments;

    static auto wireFields()
    {
        using namespace kivwire;
        return std::tuple{required("comments", &KIVComments::comments)};
    }
};

// Carries the text alone; the post being answered is passed to the client separately.
struct KIVReplyBody {
    QString body;

    static auto wireFields()
    {
        using namespace kivwire;
        return std::tuple{required("body", &KIVReplyBody::body)};
    }
};
