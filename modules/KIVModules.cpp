#include "modules/KIVModules.h"

// Function-local statics: one-time initialisation that is safe under concurrent first reads.
namespace KIVModules {

const QList<KIVModuleSpec>& chats()
{
    static const QList<KIVModuleSpec> list = {
        {"chat", "KivChat", "Private messaging, media, replies, reactions and realtime.",
         {"New chat", "Contacts", "Saved messages", "Search"}},
        {"calls", "Calls", "Voice and video calls, rooms and handoff.",
         {"New call", "Call history", "Rooms", "Devices"}},
        {"groups", "Groups", "Groups with roles, topics, media and moderation.",
         {"Create group", "My groups", "Invites", "Settings"}},
        {"communities", "Communities", "Multi-group communities, events and channels.",
         {"Discover", "Create community", "Joined", "Events"}},
        {"channels", "Channels", "Broadcast channels with discussion and moderation.",
         {"Discover", "Create channel", "Following", "Analytics"}},
    };
    return list;
}

const QList<KIVModuleSpec>& social()
{
    static const QList<KIVModuleSpec> list = {
        {"social", "Social", "Feed, stories, friends, followers and pages.", {"Feed", "Stories", "Friends", "Pages"}},
        {"video", "Video", "Short video, following, remix and sounds.", {"For You", "Following", "Upload", "Saved"}},
        {"live", "Live", "Live video and audio, guests and replay.", {"Go live", "Scheduled", "Following", "Replay"}},
        {"friends", "Friends", "Friend graph, followers and close circles.",
         {"Friends", "Requests", "Suggestions", "Close friends"}},
        {"pages", "Pages", "Public pages for creators, brands and organizations.",
         {"My pages", "Discover", "Create page", "Insights"}},
    };
    return list;
}

const QList<KIVModuleSpec>& create()
{
    static const QList<KIVModuleSpec> list = {
        {"post", "Post", "Create text and multimedia posts.", {"Text", "Photo", "Video", "Link"}},
        {"story", "Story", "Create temporary stories.", {"Camera", "Gallery", "Text", "Music"}},
        {"photo", "Photo", "Photo creation and editing.", {"Camera", "Gallery", "Edit", "Publish"}},
        {"video-create", "Video", "Record, edit and publish video.", {"Record", "Upload", "Edit", "Publish"}},
        {"audio", "Audio", "Record and publish audio.", {"Record", "Upload", "Edit", "Publish"}},
        {"live-create", "Live", "Start a live broadcast.", {"Video live", "Audio live", "Schedule", "Settings"}},
        {"studio", "Kiv Studio", "Photo, video and audio creation workspace.",
         {"New project", "Video editor", "Photo editor", "Audio editor"}},
    };
    return list;
}

const QList<KIVModuleSpec>& discover()
{
    static const QList<KIVModuleSpec> list = {
        {"search", "Search", "Search authorized KIV people, content and services.",
         {"People", "Content", "Places", "Services"}},
        {"local", "Local", "Nearby people, places, services and activity.", {"People", "Places", "Events", "Services"}},
        {"map", "Map", "Friends, places, events and privacy-first location.", {"Explore", "Saved", "Friends", "Privacy"}},
        {"market", "Market", "Trusted marketplace for goods and services.", {"Browse", "Saved", "Purchases", "Sell"}},
        {"events", "Events", "Events, RSVP, tickets, reminders and live.", {"Discover", "My events", "Create", "Tickets"}},
        {"jobs", "Jobs", "Jobs, companies, profiles and verification.", {"Search jobs", "Companies", "Profile", "Saved"}},
        {"creators", "Creators", "Creator discovery, profiles and content.",
         {"Discover", "Following", "Live", "Categories"}},
        {"music", "Music", "Music discovery and creator audio.", {"Discover", "Saved", "Artists", "Playlists"}},
        {"food", "Food", "Restaurants, reservations, pickup, delivery and grocery.",
         {"Restaurants", "Grocery", "Orders", "Reservations"}},
        {"ai", "Kiv AI", "Permission-aware AI assistance across KIV.", {"Ask Kiv AI", "Recent", "Permissions", "Settings"}},
        {"translate", "Translate", "Text, voice, video and live translation.", {"Text", "Voice", "Camera", "Live"}},
    };
    return list;
}

const QList<KIVModuleSpec>& me()
{
    static const QList<KIVModuleSpec> list = {
        {"profile", "Profile", "Kiv ID profile and account contexts.",
         {"Edit profile", "QR Identity", "Account context", "Verification"}},
        {"creator", "Creator", "Creator profile, analytics and monetization.",
         {"Dashboard", "Content", "Analytics", "Revenue"}},
        {"seller", "Seller", "Seller center, inventory, inbox and analytics.",
         {"Listings", "Orders", "Inbox", "Analytics"}},
        {"business", "Business", "Official accounts, CRM, catalog and shared inbox.",
         {"Inbox", "Customers", "Catalog", "Analytics"}},
        {"pay", "Pay", "Wallet, P2P, QR and merchant payments where permitted.",
         {"Send", "Receive", "Scan QR", "Transactions"}},
        {"cloud", "Cloud", "Saved content, backup, sync and projects.", {"Files", "Saved", "Backups", "Projects"}},
        {"mail", "Mail", "Universal inbox and future hosted KIV mail.", {"Inbox", "Compose", "Attachments", "Settings"}},
        {"browser", "Browser", "Private browser with AI and translation.", {"New tab", "Bookmarks", "History", "Private"}},
        {"devices", "Devices", "Sessions, trusted devices and device management.",
         {"This device", "Sessions", "Trusted devices", "Sign out others"}},
        {"privacy", "Privacy", "Visibility, discovery and permission controls.",
         {"Profile visibility", "Discovery", "Permissions", "Blocked"}},
        {"security", "Security", "Passkeys, recovery, alerts and step-up protection.",
         {"Passkeys", "2FA", "Recovery", "Login alerts"}},
        {"family", "Family", "Teen safety, guardian tools and check-ins.", {"Family", "Teen safety", "Check-ins", "Limits"}},
        {"calendar", "Calendar", "Shared calendar for chat, events, business and tasks.",
         {"Today", "Events", "Tasks", "Shared"}},
        {"settings", "Settings", "Language, notifications, data, storage and account settings.",
         {"Language", "Notifications", "Data & Storage", "Account"}},
    };
    return list;
}

} // namespace KIVModules
