/*
 * Supplies the fixed catalog of app modules as five lists, plus the lookup that turns their
 * English texts into the app's language. Each list is built on its first call and then handed out
 * by const reference, so callers share one copy. The entries hold English; the list and screen
 * models pass them through text() when a value is read, with the English wording as the key. Ids
 * are not translated: they select icons, colours and the chat destination, and no two entries
 * across the five lists have the same one.
 */
#include "modules/KIVModules.h"

#include <QCoreApplication>

// Function-local statics: one-time initialisation that is safe under concurrent first reads.
// Every text is marked for the catalog of translations under the context "KIVModules".
namespace KIVModules {

// Translates one catalog text at the moment of reading, so a stored spec need not be rebuilt for
// another language. When no installed translation matches, Qt gives back the source text, and the
// module shows its English wording. Ids do not belong here, since they are compared and looked up
// as they stand.
QString text(const QString& english)
{
    // The context must equal the first argument of the QT_TRANSLATE_NOOP markers below, or no
    // translation is found. The temporary UTF-8 array lives until the end of the full expression,
    // and the returned QString does not point into it.
    return QCoreApplication::translate("KIVModules", english.toUtf8().constData());
}

// Five modules, in the order in which a list model given them shows its rows. The first has the id
// "chat", which KIVModuleListModel::destination() tests: with an API set, row 0 gives "chat",
// while "calls" in row 1 gives "module". Renaming that id would send its row to the module screen.
const QList<KIVModuleSpec>& chats()
{
    // Each entry is an aggregate filled in field order: id, title, subtitle, actions. The first
    // three are all QString, so swapping two of them still compiles. QT_TRANSLATE_NOOP expands to
    // its plain literal and translates nothing; it marks the text for Qt's lupdate tool to
    // collect. The id has no marker because it is a key, not a display text.
    static const QList<KIVModuleSpec> list = {
        {"chat", QT_TRANSLATE_NOOP("KIVModules", "KivChat"),
         QT_TRANSLATE_NOOP("KIVModules", "Private messaging, media, replies, reactions and realtime."),
         {QT_TRANSLATE_NOOP("KIVModules", "New chat"), QT_TRANSLATE_NOOP("KIVModules", "Contacts"),
          QT_TRANSLATE_NOOP("KIVModules", "Saved messages"), QT_TRANSLATE_NOOP("KIVModules", "Search")}},
        {"calls", QT_TRANSLATE_NOOP("KIVModules", "Calls"),
         QT_TRANSLATE_NOOP("KIVModules", "Voice and video calls, rooms and handoff."),
         {QT_TRANSLATE_NOOP("KIVModules", "New call"), QT_TRANSLATE_NOOP("KIVModules", "Call history"),
          QT_TRANSLATE_NOOP("KIVModules", "Rooms"), QT_TRANSLATE_NOOP("KIVModules", "Devices")}},
        {"groups", QT_TRANSLATE_NOOP("KIVModules", "Groups"),
         QT_TRANSLATE_NOOP("KIVModules", "Groups with roles, topics, media and moderation."),
         {QT_TRANSLATE_NOOP("KIVModules", "Create group"), QT_TRANSLATE_NOOP("KIVModules", "My groups"),
          QT_TRANSLATE_NOOP("KIVModules", "Invites"), QT_TRANSLATE_NOOP("KIVModules", "Settings")}},
        {"communities", QT_TRANSLATE_NOOP("KIVModules", "Communities"),
         QT_TRANSLATE_NOOP("KIVModules", "Multi-group communities, events and channels."),
         {QT_TRANSLATE_NOOP("KIVModules", "Discover"), QT_TRANSLATE_NOOP("KIVModules", "Create community"),
          QT_TRANSLATE_NOOP("KIVModules", "Joined"), QT_TRANSLATE_NOOP("KIVModules", "Events")}},
        {"channels", QT_TRANSLATE_NOOP("KIVModules", "Channels"),
         QT_TRANSLATE_NOOP("KIVModules", "Broadcast channels with discussion and moderation."),
         {QT_TRANSLATE_NOOP("KIVModules", "Discover"), QT_TRANSLATE_NOOP("KIVModules", "Create channel"),
          QT_TRANSLATE_NOOP("KIVModules", "Following"), QT_TRANSLATE_NOOP("KIVModules", "Analytics")}},
    };
    // The reference stays valid until static objects are destroyed at exit. Passing the list to
    // setModules() makes a copy that shares storage through QList's copy-on-write, so the move
    // inside that method leaves the catalog intact.
    return list;
}

// Two titles here, "Video" and "Live", come back in create() under the ids "video-create" and
// "live-create". Code that looks for a module must therefore compare ids, since a title does not
// identify one entry.
const QList<KIVModuleSpec>& social()
{
    // Equal texts share one translation, because they have the same context and text() passes no
    // disambiguation. "Following" is an action of both "video" and "live", so the two always read
    // alike; "Friends" likewise serves as a title and as an action. A label that needs its own
    // translation needs a different source text.
    static const QList<KIVModuleSpec> list = {
        {"social", QT_TRANSLATE_NOOP("KIVModules", "Social"),
         QT_TRANSLATE_NOOP("KIVModules", "Feed, stories, friends, followers and pages."),
         {QT_TRANSLATE_NOOP("KIVModules", "Feed"), QT_TRANSLATE_NOOP("KIVModules", "Stories"),
          QT_TRANSLATE_NOOP("KIVModules", "Friends"), QT_TRANSLATE_NOOP("KIVModules", "Pages")}},
        {"video", QT_TRANSLATE_NOOP("KIVModules", "Video"),
         QT_TRANSLATE_NOOP("KIVModules", "Short video, following, remix and sounds."),
         {QT_TRANSLATE_NOOP("KIVModules", "For You"), QT_TRANSLATE_NOOP("KIVModules", "Following"),
          QT_TRANSLATE_NOOP("KIVModules", "Upload"), QT_TRANSLATE_NOOP("KIVModules", "Saved")}},
        {"live", QT_TRANSLATE_NOOP("KIVModules", "Live"),
         QT_TRANSLATE_NOOP("KIVModules", "Live video and audio, guests and replay."),
         {QT_TRANSLATE_NOOP("KIVModules", "Go live"), QT_TRANSLATE_NOOP("KIVModules", "Scheduled"),
          QT_TRANSLATE_NOOP("KIVModules", "Following"), QT_TRANSLATE_NOOP("KIVModules", "Replay")}},
        {"friends", QT_TRANSLATE_NOOP("KIVModules", "Friends"),
         QT_TRANSLATE_NOOP("KIVModules", "Friend graph, followers and close circles."),
         {QT_TRANSLATE_NOOP("KIVModules", "Friends"), QT_TRANSLATE_NOOP("KIVModules", "Requests"),
          QT_TRANSLATE_NOOP("KIVModules", "Suggestions"), QT_TRANSLATE_NOOP("KIVModules", "Close friends")}},
        {"pages", QT_TRANSLATE_NOOP("KIVModules", "Pages"),
         QT_TRANSLATE_NOOP("KIVModules", "Public pages for creators, brands and organizations."),
         {QT_TRANSLATE_NOOP("KIVModules", "My pages"), QT_TRANSLATE_NOOP("KIVModules", "Discover"),
          QT_TRANSLATE_NOOP("KIVModules", "Create page"), QT_TRANSLATE_NOOP("KIVModules", "Insights")}},
    };
    return list;
}

// Seven modules, rows 0 to 6 in a list model. "video-create" sits in row 3, and since its id is
// not "chat", destination(3) gives "module" with or without an API. The suffix keeps the id apart
// from "video" in social(), so that icon and colour lookups can tell the two apart.
const QList<KIVModuleSpec>& create()
{
    // Actions are bare labels without ids or handlers. KIVModuleScreenModel::actions() translates
    // them one by one and keeps their order, so position and wording are all a screen gets. "Edit"
    // and "Publish" end the lists of "photo", "video-create" and "audio" alike; only the module
    // tells them apart.
    static const QList<KIVModuleSpec> list = {
        {"post", QT_TRANSLATE_NOOP("KIVModules", "Post"),
         QT_TRANSLATE_NOOP("KIVModules", "Create text and multimedia posts."),
         {QT_TRANSLATE_NOOP("KIVModules", "Text"), QT_TRANSLATE_NOOP("KIVModules", "Photo"),
          QT_TRANSLATE_NOOP("KIVModules", "Video"), QT_TRANSLATE_NOOP("KIVModules", "Link")}},
        {"story", QT_TRANSLATE_NOOP("KIVModules", "Story"),
         QT_TRANSLATE_NOOP("KIVModules", "Create temporary stories."),
         {QT_TRANSLATE_NOOP("KIVModules", "Camera"), QT_TRANSLATE_NOOP("KIVModules", "Gallery"),
          QT_TRANSLATE_NOOP("KIVModules", "Text"), QT_TRANSLATE_NOOP("KIVModules", "Music")}},
        {"photo", QT_TRANSLATE_NOOP("KIVModules", "Photo"),
         QT_TRANSLATE_NOOP("KIVModules", "Photo creation and editing."),
         {QT_TRANSLATE_NOOP("KIVModules", "Camera"), QT_TRANSLATE_NOOP("KIVModules", "Gallery"),
          QT_TRANSLATE_NOOP("KIVModules", "Edit"), QT_TRANSLATE_NOOP("KIVModules", "Publish")}},
        {"video-create", QT_TRANSLATE_NOOP("KIVModules", "Video"),
         QT_TRANSLATE_NOOP("KIVModules", "Record, edit and publish video."),
         {QT_TRANSLATE_NOOP("KIVModules", "Record"), QT_TRANSLATE_NOOP("KIVModules", "Upload"),
          QT_TRANSLATE_NOOP("KIVModules", "Edit"), QT_TRANSLATE_NOOP("KIVModules", "Publish")}},
        {"audio", QT_TRANSLATE_NOOP("KIVModules", "Audio"),
         QT_TRANSLATE_NOOP("KIVModules", "Record and publish audio."),
         {QT_TRANSLATE_NOOP("KIVModules", "Record"), QT_TRANSLATE_NOOP("KIVModules", "Upload"),
          QT_TRANSLATE_NOOP("KIVModules", "Edit"), QT_TRANSLATE_NOOP("KIVModules", "Publish")}},
        {"live-create", QT_TRANSLATE_NOOP("KIVModules", "Live"),
         QT_TRANSLATE_NOOP("KIVModules", "Start a live broadcast."),
         {QT_TRANSLATE_NOOP("KIVModules", "Video live"), QT_TRANSLATE_NOOP("KIVModules", "Audio live"),
          QT_TRANSLATE_NOOP("KIVModules", "Schedule"), QT_TRANSLATE_NOOP("KIVModules", "Settings")}},
        {"studio", QT_TRANSLATE_NOOP("KIVModules", "Kiv Studio"),
         QT_TRANSLATE_NOOP("KIVModules", "Photo, video and audio creation workspace."),
         {QT_TRANSLATE_NOOP("KIVModules", "New project"), QT_TRANSLATE_NOOP("KIVModules", "Video editor"),
          QT_TRANSLATE_NOOP("KIVModules", "Photo editor"), QT_TRANSLATE_NOOP("KIVModules", "Audio editor")}},
    };
    return list;
}

// Eleven modules. The id "creators" differs by one letter from "creator" in me(); they are
// separate entries with their own texts, so ids must be compared whole, not by prefix.
const QList<KIVModuleSpec>& discover()
{
    // Changing an English text changes its lookup key, so a translation stored for the old wording
    // no longer matches and the row shows English until the translations are updated. Repeated
    // texts need the same edit in each place: "Saved" is an action of "map", "market", "jobs" and
    // "music" here, and rewording one leaves the other three on the old key.
    static const QList<KIVModuleSpec> list = {
        {"search", QT_TRANSLATE_NOOP("KIVModules", "Search"),
         QT_TRANSLATE_NOOP("KIVModules", "Search authorized KIV people, content and services."),
         {QT_TRANSLATE_NOOP("KIVModules", "People"), QT_TRANSLATE_NOOP("KIVModules", "Content"),
          QT_TRANSLATE_NOOP("KIVModules", "Places"), QT_TRANSLATE_NOOP("KIVModules", "Services")}},
        {"local", QT_TRANSLATE_NOOP("KIVModules", "Local"),
         QT_TRANSLATE_NOOP("KIVModules", "Nearby people, places, services and activity."),
         {QT_TRANSLATE_NOOP("KIVModules", "People"), QT_TRANSLATE_NOOP("KIVModules", "Places"),
          QT_TRANSLATE_NOOP("KIVModules", "Events"), QT_TRANSLATE_NOOP("KIVModules", "Services")}},
        {"map", QT_TRANSLATE_NOOP("KIVModules", "Map"),
         QT_TRANSLATE_NOOP("KIVModules", "Friends, places, events and privacy-first location."),
         {QT_TRANSLATE_NOOP("KIVModules", "Explore"), QT_TRANSLATE_NOOP("KIVModules", "Saved"),
          QT_TRANSLATE_NOOP("KIVModules", "Friends"), QT_TRANSLATE_NOOP("KIVModules", "Privacy")}},
        {"market", QT_TRANSLATE_NOOP("KIVModules", "Market"),
         QT_TRANSLATE_NOOP("KIVModules", "Trusted marketplace for goods and services."),
         {QT_TRANSLATE_NOOP("KIVModules", "Browse"), QT_TRANSLATE_NOOP("KIVModules", "Saved"),
          QT_TRANSLATE_NOOP("KIVModules", "Purchases"), QT_TRANSLATE_NOOP("KIVModules", "Sell")}},
        {"events", QT_TRANSLATE_NOOP("KIVModules", "Events"),
         QT_TRANSLATE_NOOP("KIVModules", "Events, RSVP, tickets, reminders and live."),
         {QT_TRANSLATE_NOOP("KIVModules", "Discover"), QT_TRANSLATE_NOOP("KIVModules", "My events"),
          QT_TRANSLATE_NOOP("KIVModules", "Create"), QT_TRANSLATE_NOOP("KIVModules", "Tickets")}},
        {"jobs", QT_TRANSLATE_NOOP("KIVModules", "Jobs"),
         QT_TRANSLATE_NOOP("KIVModules", "Jobs, companies, profiles and verification."),
         {QT_TRANSLATE_NOOP("KIVModules", "Search jobs"), QT_TRANSLATE_NOOP("KIVModules", "Companies"),
          QT_TRANSLATE_NOOP("KIVModules", "Profile"), QT_TRANSLATE_NOOP("KIVModules", "Saved")}},
        {"creators", QT_TRANSLATE_NOOP("KIVModules", "Creators"),
         QT_TRANSLATE_NOOP("KIVModules", "Creator discovery, profiles and content."),
         {QT_TRANSLATE_NOOP("KIVModules", "Discover"), QT_TRANSLATE_NOOP("KIVModules", "Following"),
          QT_TRANSLATE_NOOP("KIVModules", "Live"), QT_TRANSLATE_NOOP("KIVModules", "Categories")}},
        {"music", QT_TRANSLATE_NOOP("KIVModules", "Music"),
         QT_TRANSLATE_NOOP("KIVModules", "Music discovery and creator audio."),
         {QT_TRANSLATE_NOOP("KIVModules", "Discover"), QT_TRANSLATE_NOOP("KIVModules", "Saved"),
          QT_TRANSLATE_NOOP("KIVModules", "Artists"), QT_TRANSLATE_NOOP("KIVModules", "Playlists")}},
        {"food", QT_TRANSLATE_NOOP("KIVModules", "Food"),
         QT_TRANSLATE_NOOP("KIVModules", "Restaurants, reservations, pickup, delivery and grocery."),
         {QT_TRANSLATE_NOOP("KIVModules", "Restaurants"), QT_TRANSLATE_NOOP("KIVModules", "Grocery"),
          QT_TRANSLATE_NOOP("KIVModules", "Orders"), QT_TRANSLATE_NOOP("KIVModules", "Reservations")}},
        {"ai", QT_TRANSLATE_NOOP("KIVModules", "Kiv AI"),
         QT_TRANSLATE_NOOP("KIVModules", "Permission-aware AI assistance across KIV."),
         {QT_TRANSLATE_NOOP("KIVModules", "Ask Kiv AI"), QT_TRANSLATE_NOOP("KIVModules", "Recent"),
          QT_TRANSLATE_NOOP("KIVModules", "Permissions"), QT_TRANSLATE_NOOP("KIVModules", "Settings")}},
        {"translate", QT_TRANSLATE_NOOP("KIVModules", "Translate"),
         QT_TRANSLATE_NOOP("KIVModules", "Text, voice, video and live translation."),
         {QT_TRANSLATE_NOOP("KIVModules", "Text"), QT_TRANSLATE_NOOP("KIVModules", "Voice"),
          QT_TRANSLATE_NOOP("KIVModules", "Camera"), QT_TRANSLATE_NOOP("KIVModules", "Live")}},
    };
    return list;
}

// Fourteen modules, the longest of the lists. Nothing here makes the account header appear:
// KIVModuleListModel shows it when its own title is "Me" and an account is set, whatever modules
// it holds. Signing out is not one of these rows either; it goes through signOut() and its signal.
const QList<KIVModuleSpec>& me()
{
    // A new entry needs an id that none of the five lists uses, because KivDesign::icon() and
    // KivDesign::color() are asked by id alone. Titles and labels may repeat: "Family" is both the
    // title and the first action of its module, and both get the same translation.
    static const QList<KIVModuleSpec> list = {
        {"profile", QT_TRANSLATE_NOOP("KIVModules", "Profile"),
         QT_TRANSLATE_NOOP("KIVModules", "Kiv ID profile and account contexts."),
         {QT_TRANSLATE_NOOP("KIVModules", "Edit profile"), QT_TRANSLATE_NOOP("KIVModules", "QR Identity"),
          QT_TRANSLATE_NOOP("KIVModules", "Account context"), QT_TRANSLATE_NOOP("KIVModules", "Verification")}},
        {"creator", QT_TRANSLATE_NOOP("KIVModules", "Creator"),
         QT_TRANSLATE_NOOP("KIVModules", "Creator profile, analytics and monetization."),
         {QT_TRANSLATE_NOOP("KIVModules", "Dashboard"), QT_TRANSLATE_NOOP("KIVModules", "Content"),
          QT_TRANSLATE_NOOP("KIVModules", "Analytics"), QT_TRANSLATE_NOOP("KIVModules", "Revenue")}},
        {"seller", QT_TRANSLATE_NOOP("KIVModules", "Seller"),
         QT_TRANSLATE_NOOP("KIVModules", "Seller center, inventory, inbox and analytics."),
         {QT_TRANSLATE_NOOP("KIVModules", "Listings"), QT_TRANSLATE_NOOP("KIVModules", "Orders"),
          QT_TRANSLATE_NOOP("KIVModules", "Inbox"), QT_TRANSLATE_NOOP("KIVModules", "Analytics")}},
        {"business", QT_TRANSLATE_NOOP("KIVModules", "Business"),
         QT_TRANSLATE_NOOP("KIVModules", "Official accounts, CRM, catalog and shared inbox."),
         {QT_TRANSLATE_NOOP("KIVModules", "Inbox"), QT_TRANSLATE_NOOP("KIVModules", "Customers"),
          QT_TRANSLATE_NOOP("KIVModules", "Catalog"), QT_TRANSLATE_NOOP("KIVModules", "Analytics")}},
        {"pay", QT_TRANSLATE_NOOP("KIVModules", "Pay"),
         QT_TRANSLATE_NOOP("KIVModules", "Wallet, P2P, QR and merchant payments where permitted."),
         {QT_TRANSLATE_NOOP("KIVModules", "Send"), QT_TRANSLATE_NOOP("KIVModules", "Receive"),
          QT_TRANSLATE_NOOP("KIVModules", "Scan QR"), QT_TRANSLATE_NOOP("KIVModules", "Transactions")}},
        {"cloud", QT_TRANSLATE_NOOP("KIVModules", "Cloud"),
         QT_TRANSLATE_NOOP("KIVModules", "Saved content, backup, sync and projects."),
         {QT_TRANSLATE_NOOP("KIVModules", "Files"), QT_TRANSLATE_NOOP("KIVModules", "Saved"),
          QT_TRANSLATE_NOOP("KIVModules", "Backups"), QT_TRANSLATE_NOOP("KIVModules", "Projects")}},
        {"mail", QT_TRANSLATE_NOOP("KIVModules", "Mail"),
         QT_TRANSLATE_NOOP("KIVModules", "Universal inbox and future hosted KIV mail."),
         {QT_TRANSLATE_NOOP("KIVModules", "Inbox"), QT_TRANSLATE_NOOP("KIVModules", "Compose"),
          QT_TRANSLATE_NOOP("KIVModules", "Attachments"), QT_TRANSLATE_NOOP("KIVModules", "Settings")}},
        {"browser", QT_TRANSLATE_NOOP("KIVModules", "Browser"),
         QT_TRANSLATE_NOOP("KIVModules", "Private browser with AI and translation."),
         {QT_TRANSLATE_NOOP("KIVModules", "New tab"), QT_TRANSLATE_NOOP("KIVModules", "Bookmarks"),
          QT_TRANSLATE_NOOP("KIVModules", "History"), QT_TRANSLATE_NOOP("KIVModules", "Private")}},
        {"devices", QT_TRANSLATE_NOOP("KIVModules", "Devices"),
         QT_TRANSLATE_NOOP("KIVModules", "Sessions, trusted devices and device management."),
         {QT_TRANSLATE_NOOP("KIVModules", "This device"), QT_TRANSLATE_NOOP("KIVModules", "Sessions"),
          QT_TRANSLATE_NOOP("KIVModules", "Trusted devices"), QT_TRANSLATE_NOOP("KIVModules", "Sign out others")}},
        {"privacy", QT_TRANSLATE_NOOP("KIVModules", "Privacy"),
         QT_TRANSLATE_NOOP("KIVModules", "Visibility, discovery and permission controls."),
         {QT_TRANSLATE_NOOP("KIVModules", "Profile visibility"), QT_TRANSLATE_NOOP("KIVModules", "Discovery"),
          QT_TRANSLATE_NOOP("KIVModules", "Permissions"), QT_TRANSLATE_NOOP("KIVModules", "Blocked")}},
        {"security", QT_TRANSLATE_NOOP("KIVModules", "Security"),
         QT_TRANSLATE_NOOP("KIVModules", "Passkeys, recovery, alerts and step-up protection."),
         {QT_TRANSLATE_NOOP("KIVModules", "Passkeys"), QT_TRANSLATE_NOOP("KIVModules", "2FA"),
          QT_TRANSLATE_NOOP("KIVModules", "Recovery"), QT_TRANSLATE_NOOP("KIVModules", "Login alerts")}},
        {"family", QT_TRANSLATE_NOOP("KIVModules", "Family"),
         QT_TRANSLATE_NOOP("KIVModules", "Teen safety, guardian tools and check-ins."),
         {QT_TRANSLATE_NOOP("KIVModules", "Family"), QT_TRANSLATE_NOOP("KIVModules", "Teen safety"),
          QT_TRANSLATE_NOOP("KIVModules", "Check-ins"), QT_TRANSLATE_NOOP("KIVModules", "Limits")}},
        {"calendar", QT_TRANSLATE_NOOP("KIVModules", "Calendar"),
         QT_TRANSLATE_NOOP("KIVModules", "Shared calendar for chat, events, business and tasks."),
         {QT_TRANSLATE_NOOP("KIVModules", "Today"), QT_TRANSLATE_NOOP("KIVModules", "Events"),
          QT_TRANSLATE_NOOP("KIVModules", "Tasks"), QT_TRANSLATE_NOOP("KIVModules", "Shared")}},
        {"settings", QT_TRANSLATE_NOOP("KIVModules", "Settings"),
         QT_TRANSLATE_NOOP("KIVModules", "Language, notifications, data, storage and account settings."),
         {QT_TRANSLATE_NOOP("KIVModules", "Language"), QT_TRANSLATE_NOOP("KIVModules", "Notifications"),
          QT_TRANSLATE_NOOP("KIVModules", "Data & Storage"), QT_TRANSLATE_NOOP("KIVModules", "Account")}},
    };
    // List order is row order, so an inserted entry shifts those after it: "settings" is row 13
    // and would become row 14. A row number passed to destination(), module() or row() fits only
    // the list then set; keep the id to find a module again.
    return list;
}

} // namespace KIVModules
