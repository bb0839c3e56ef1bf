#pragma once
// The social events of the live stream: a new post on a surface, by someone the user follows.

#include "client/KIVWire.h"

struct KIVPostEvent {
    QString surface; // raw value ("kivlive", "kivplus")
    QString postID;

    static auto wireFields()
    {
        using namespace kivwire;
        return std::tuple{required("surface", &KIVPostEvent::surface), required("post_id", &KIVPostEvent::postID)};
    }
};
