<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>KIVAPI</name>
    <message>
        <source>Enter a valid Kiv ID.</source>
        <translation>Gib eine gültige Kiv-ID ein.</translation>
    </message>
    <message>
        <source>Could not check your saved session. Please retry.</source>
        <translation>Deine gespeicherte Sitzung konnte nicht geprüft werden. Bitte versuche es erneut.</translation>
    </message>
    <message>
        <source>Email verification is not available on the server yet. Your account was not created.</source>
        <translation>Die E-Mail-Bestätigung ist auf dem Server noch nicht verfügbar. Dein Konto wurde nicht erstellt.</translation>
    </message>
    <message>
        <source>Verify your email first.</source>
        <translation>Bestätige zuerst deine E-Mail-Adresse.</translation>
    </message>
    <message>
        <source>The service returned a different feed. Publishing is unavailable.</source>
        <translation>Der Dienst hat einen anderen Feed geliefert. Veröffentlichen ist nicht möglich.</translation>
    </message>
    <message>
        <source>This feed needs a server update. Publishing is unavailable.</source>
        <translation>Dieser Feed braucht ein Server-Update. Veröffentlichen ist nicht möglich.</translation>
    </message>
    <message>
        <source>Check your post length.</source>
        <translation>Prüfe die Länge deines Beitrags.</translation>
    </message>
</context>
<context>
    <name>KIVApp</name>
    <message>
        <source>%1 Try %2 --help.</source>
        <extracomment>After a mistyped command line; %1 says what is wrong, %2 is the program&apos;s name.</extracomment>
        <translation>%1 Siehe %2 --help.</translation>
    </message>
    <message>
        <source>The app of the Kiv service: chat, the KivLive and KivPlus feeds and the service modules, under one Kiv ID.
Qt&apos;s own options (-platform, -style, -reverse, ...) are accepted as well.</source>
        <translation>Die App des Kiv-Dienstes: Chat, die Feeds KivLive und KivPlus und die Dienstmodule, alles unter einer Kiv-ID.
Auch die Optionen von Qt selbst (-platform, -style, -reverse, ...) werden angenommen.</translation>
    </message>
    <message>
        <source>Shows this help.</source>
        <translation>Zeigt diese Hilfe an.</translation>
    </message>
    <message>
        <source>Shows the version.</source>
        <translation>Zeigt die Version an.</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;.</source>
        <translation>unbekannte Option &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;.</source>
        <translation>unerwartetes Argument &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>Starts without opening the window (as at login): it opens when KivOne is started again or opened from the tray.</source>
        <translation>Startet, ohne das Fenster zu öffnen (wie bei der Anmeldung): Es öffnet sich, wenn KivOne noch einmal gestartet oder über das Benachrichtigungsfeld geöffnet wird.</translation>
    </message>
</context>
<context>
    <name>KIVAppRoot</name>
    <message>
        <source>Opening KIV…</source>
        <translation>KIV wird geöffnet…</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>Sign in with another account</source>
        <translation>Mit einem anderen Konto anmelden</translation>
    </message>
</context>
<context>
    <name>KIVChatView</name>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Refresh (F5)</source>
        <translation>Aktualisieren (F5)</translation>
    </message>
    <message>
        <source>@username</source>
        <translation>@benutzername</translation>
    </message>
    <message>
        <source>New chat with Kiv ID</source>
        <translation>Neuer Chat mit Kiv-ID</translation>
    </message>
    <message>
        <source>Please wait…</source>
        <translation>Bitte warten…</translation>
    </message>
    <message>
        <source>New chat</source>
        <translation>Neuer Chat</translation>
    </message>
    <message>
        <source>Write a message…</source>
        <translation>Schreib eine Nachricht…</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Nachricht</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>Send (Enter)</source>
        <translation>Senden (Eingabetaste)</translation>
    </message>
    <message>
        <source>%1, unread</source>
        <translation>%1, ungelesen</translation>
    </message>
</context>
<context>
    <name>KIVChatViewModel</name>
    <message>
        <source>Loading conversations…</source>
        <translation>Unterhaltungen werden geladen…</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Gruppe</translation>
    </message>
    <message>
        <source>Direct chat</source>
        <translation>Direktchat</translation>
    </message>
    <message>
        <source>No conversations yet.</source>
        <translation>Noch keine Unterhaltungen.</translation>
    </message>
</context>
<context>
    <name>KIVDesktopNotifier</name>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
</context>
<context>
    <name>KIVError</name>
    <message>
        <source>An unexpected error occurred.</source>
        <translation>Ein unerwarteter Fehler ist aufgetreten.</translation>
    </message>
</context>
<context>
    <name>KIVModuleList</name>
    <message>
        <source>Kiv ID</source>
        <translation>Kiv-ID</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>Darstellung</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Hell</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Dunkel</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Mitteilungen</translation>
    </message>
    <message>
        <source>New messages on the desktop</source>
        <translation>Neue Nachrichten auf dem Desktop</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>Hintergrund</translation>
    </message>
    <message>
        <source>Keep running in the background when the window is closed</source>
        <translation>Im Hintergrund weiterlaufen, wenn das Fenster geschlossen wird</translation>
    </message>
    <message>
        <source>Start at login</source>
        <translation>Bei der Anmeldung starten</translation>
    </message>
</context>
<context>
    <name>KIVModuleListModel</name>
    <message>
        <source>Chats</source>
        <translation>Chats</translation>
    </message>
    <message>
        <source>Discover</source>
        <translation>Entdecken</translation>
    </message>
    <message>
        <source>Me</source>
        <translation>Ich</translation>
    </message>
</context>
<context>
    <name>KIVModuleScreen</name>
    <message>
        <source>Actions</source>
        <translation>Aktionen</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
</context>
<context>
    <name>KIVModuleScreenModel</name>
    <message>
        <source>Service connection pending</source>
        <translation>Anbindung an den Dienst ausstehend</translation>
    </message>
    <message>
        <source>Navigation and interface are prepared. Live service data and provider connections are the remaining integration layer.</source>
        <translation>Navigation und Oberfläche sind vorbereitet. Live-Daten des Dienstes und die Anbindung der Anbieter sind die noch fehlende Integrationsschicht.</translation>
    </message>
</context>
<context>
    <name>KIVModules</name>
    <message>
        <source>KivChat</source>
        <translation>KivChat</translation>
    </message>
    <message>
        <source>Private messaging, media, replies, reactions and realtime.</source>
        <translation>Private Nachrichten, Medien, Antworten, Reaktionen und Echtzeit.</translation>
    </message>
    <message>
        <source>New chat</source>
        <translation>Neuer Chat</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Kontakte</translation>
    </message>
    <message>
        <source>Saved messages</source>
        <translation>Gespeicherte Nachrichten</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suche</translation>
    </message>
    <message>
        <source>Calls</source>
        <translation>Anrufe</translation>
    </message>
    <message>
        <source>Voice and video calls, rooms and handoff.</source>
        <translation>Sprach- und Videoanrufe, Räume und Übergabe an andere Geräte.</translation>
    </message>
    <message>
        <source>New call</source>
        <translation>Neuer Anruf</translation>
    </message>
    <message>
        <source>Call history</source>
        <translation>Anrufliste</translation>
    </message>
    <message>
        <source>Rooms</source>
        <translation>Räume</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Geräte</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>Gruppen</translation>
    </message>
    <message>
        <source>Groups with roles, topics, media and moderation.</source>
        <translation>Gruppen mit Rollen, Themen, Medien und Moderation.</translation>
    </message>
    <message>
        <source>Create group</source>
        <translation>Gruppe erstellen</translation>
    </message>
    <message>
        <source>My groups</source>
        <translation>Meine Gruppen</translation>
    </message>
    <message>
        <source>Invites</source>
        <translation>Einladungen</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Communities</source>
        <translation>Communitys</translation>
    </message>
    <message>
        <source>Multi-group communities, events and channels.</source>
        <translation>Communitys aus mehreren Gruppen, Veranstaltungen und Kanäle.</translation>
    </message>
    <message>
        <source>Discover</source>
        <translation>Entdecken</translation>
    </message>
    <message>
        <source>Create community</source>
        <translation>Community erstellen</translation>
    </message>
    <message>
        <source>Joined</source>
        <translation>Beigetreten</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>Veranstaltungen</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Kanäle</translation>
    </message>
    <message>
        <source>Broadcast channels with discussion and moderation.</source>
        <translation>Broadcast-Kanäle mit Diskussion und Moderation.</translation>
    </message>
    <message>
        <source>Create channel</source>
        <translation>Kanal erstellen</translation>
    </message>
    <message>
        <source>Following</source>
        <translation>Folge ich</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Statistiken</translation>
    </message>
    <message>
        <source>Social</source>
        <translation>Social</translation>
    </message>
    <message>
        <source>Feed, stories, friends, followers and pages.</source>
        <translation>Feed, Storys, Freunde, Follower und Seiten.</translation>
    </message>
    <message>
        <source>Feed</source>
        <translation>Feed</translation>
    </message>
    <message>
        <source>Stories</source>
        <translation>Storys</translation>
    </message>
    <message>
        <source>Friends</source>
        <translation>Freunde</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Seiten</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Short video, following, remix and sounds.</source>
        <translation>Kurzvideos, Abos, Remixe und Sounds.</translation>
    </message>
    <message>
        <source>For You</source>
        <translation>Für dich</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Hochladen</translation>
    </message>
    <message>
        <source>Saved</source>
        <translation>Gespeichert</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>Live video and audio, guests and replay.</source>
        <translation>Live-Video und -Audio, Gäste und Aufzeichnungen.</translation>
    </message>
    <message>
        <source>Go live</source>
        <translation>Live gehen</translation>
    </message>
    <message>
        <source>Scheduled</source>
        <translation>Geplant</translation>
    </message>
    <message>
        <source>Replay</source>
        <translation>Aufzeichnungen</translation>
    </message>
    <message>
        <source>Friend graph, followers and close circles.</source>
        <translation>Freundesnetz, Follower und enge Kreise.</translation>
    </message>
    <message>
        <source>Requests</source>
        <translation>Anfragen</translation>
    </message>
    <message>
        <source>Suggestions</source>
        <translation>Vorschläge</translation>
    </message>
    <message>
        <source>Close friends</source>
        <translation>Enge Freunde</translation>
    </message>
    <message>
        <source>Public pages for creators, brands and organizations.</source>
        <translation>Öffentliche Seiten für Creator, Marken und Organisationen.</translation>
    </message>
    <message>
        <source>My pages</source>
        <translation>Meine Seiten</translation>
    </message>
    <message>
        <source>Create page</source>
        <translation>Seite erstellen</translation>
    </message>
    <message>
        <source>Insights</source>
        <translation>Insights</translation>
    </message>
    <message>
        <source>Post</source>
        <translation>Beitrag</translation>
    </message>
    <message>
        <source>Create text and multimedia posts.</source>
        <translation>Text- und Multimedia-Beiträge erstellen.</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Photo</source>
        <translation>Foto</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>Story</source>
        <translation>Story</translation>
    </message>
    <message>
        <source>Create temporary stories.</source>
        <translation>Storys erstellen, die wieder verschwinden.</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>Kamera</translation>
    </message>
    <message>
        <source>Gallery</source>
        <translation>Galerie</translation>
    </message>
    <message>
        <source>Music</source>
        <translation>Musik</translation>
    </message>
    <message>
        <source>Photo creation and editing.</source>
        <translation>Fotos aufnehmen und bearbeiten.</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Publish</source>
        <translation>Veröffentlichen</translation>
    </message>
    <message>
        <source>Record, edit and publish video.</source>
        <translation>Videos aufnehmen, bearbeiten und veröffentlichen.</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Aufnehmen</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Record and publish audio.</source>
        <translation>Audio aufnehmen und veröffentlichen.</translation>
    </message>
    <message>
        <source>Start a live broadcast.</source>
        <translation>Eine Liveübertragung starten.</translation>
    </message>
    <message>
        <source>Video live</source>
        <translation>Live-Video</translation>
    </message>
    <message>
        <source>Audio live</source>
        <translation>Live-Audio</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>Planen</translation>
    </message>
    <message>
        <source>Kiv Studio</source>
        <translation>Kiv Studio</translation>
    </message>
    <message>
        <source>Photo, video and audio creation workspace.</source>
        <translation>Arbeitsbereich zum Gestalten von Fotos, Videos und Audio.</translation>
    </message>
    <message>
        <source>New project</source>
        <translation>Neues Projekt</translation>
    </message>
    <message>
        <source>Video editor</source>
        <translation>Videoeditor</translation>
    </message>
    <message>
        <source>Photo editor</source>
        <translation>Fotoeditor</translation>
    </message>
    <message>
        <source>Audio editor</source>
        <translation>Audioeditor</translation>
    </message>
    <message>
        <source>Search authorized KIV people, content and services.</source>
        <translation>Freigegebene Personen, Inhalte und Dienste in KIV durchsuchen.</translation>
    </message>
    <message>
        <source>People</source>
        <translation>Personen</translation>
    </message>
    <message>
        <source>Content</source>
        <translation>Inhalte</translation>
    </message>
    <message>
        <source>Places</source>
        <translation>Orte</translation>
    </message>
    <message>
        <source>Services</source>
        <translation>Dienste</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>In der Nähe</translation>
    </message>
    <message>
        <source>Nearby people, places, services and activity.</source>
        <translation>Personen, Orte, Dienste und Aktivitäten in deiner Nähe.</translation>
    </message>
    <message>
        <source>Map</source>
        <translation>Karte</translation>
    </message>
    <message>
        <source>Friends, places, events and privacy-first location.</source>
        <translation>Freunde, Orte, Veranstaltungen und Standort mit Vorrang für die Privatsphäre.</translation>
    </message>
    <message>
        <source>Explore</source>
        <translation>Erkunden</translation>
    </message>
    <message>
        <source>Privacy</source>
        <translation>Privatsphäre</translation>
    </message>
    <message>
        <source>Market</source>
        <translation>Marktplatz</translation>
    </message>
    <message>
        <source>Trusted marketplace for goods and services.</source>
        <translation>Vertrauenswürdiger Marktplatz für Waren und Dienstleistungen.</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Stöbern</translation>
    </message>
    <message>
        <source>Purchases</source>
        <translation>Käufe</translation>
    </message>
    <message>
        <source>Sell</source>
        <translation>Verkaufen</translation>
    </message>
    <message>
        <source>Events, RSVP, tickets, reminders and live.</source>
        <translation>Veranstaltungen, Zusagen, Tickets, Erinnerungen und Live.</translation>
    </message>
    <message>
        <source>My events</source>
        <translation>Meine Veranstaltungen</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Erstellen</translation>
    </message>
    <message>
        <source>Tickets</source>
        <translation>Tickets</translation>
    </message>
    <message>
        <source>Jobs</source>
        <translation>Jobs</translation>
    </message>
    <message>
        <source>Jobs, companies, profiles and verification.</source>
        <translation>Jobs, Unternehmen, Profile und Verifizierung.</translation>
    </message>
    <message>
        <source>Search jobs</source>
        <translation>Jobs suchen</translation>
    </message>
    <message>
        <source>Companies</source>
        <translation>Unternehmen</translation>
    </message>
    <message>
        <source>Profile</source>
        <translation>Profil</translation>
    </message>
    <message>
        <source>Creators</source>
        <translation>Creator</translation>
    </message>
    <message>
        <source>Creator discovery, profiles and content.</source>
        <translation>Creator entdecken, ihre Profile und Inhalte.</translation>
    </message>
    <message>
        <source>Categories</source>
        <translation>Kategorien</translation>
    </message>
    <message>
        <source>Music discovery and creator audio.</source>
        <translation>Musik entdecken und Audio von Creatorn.</translation>
    </message>
    <message>
        <source>Artists</source>
        <translation>Künstler</translation>
    </message>
    <message>
        <source>Playlists</source>
        <translation>Playlists</translation>
    </message>
    <message>
        <source>Food</source>
        <translation>Essen</translation>
    </message>
    <message>
        <source>Restaurants, reservations, pickup, delivery and grocery.</source>
        <translation>Restaurants, Reservierungen, Abholung, Lieferung und Lebensmittel.</translation>
    </message>
    <message>
        <source>Restaurants</source>
        <translation>Restaurants</translation>
    </message>
    <message>
        <source>Grocery</source>
        <translation>Lebensmittel</translation>
    </message>
    <message>
        <source>Orders</source>
        <translation>Bestellungen</translation>
    </message>
    <message>
        <source>Reservations</source>
        <translation>Reservierungen</translation>
    </message>
    <message>
        <source>Kiv AI</source>
        <translation>Kiv AI</translation>
    </message>
    <message>
        <source>Permission-aware AI assistance across KIV.</source>
        <translation>KI-Unterstützung in ganz KIV, die deine Berechtigungen beachtet.</translation>
    </message>
    <message>
        <source>Ask Kiv AI</source>
        <translation>Kiv AI fragen</translation>
    </message>
    <message>
        <source>Recent</source>
        <translation>Zuletzt</translation>
    </message>
    <message>
        <source>Permissions</source>
        <translation>Berechtigungen</translation>
    </message>
    <message>
        <source>Translate</source>
        <translation>Übersetzen</translation>
    </message>
    <message>
        <source>Text, voice, video and live translation.</source>
        <translation>Übersetzung von Text, Sprache, Video und in Echtzeit.</translation>
    </message>
    <message>
        <source>Voice</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Kiv ID profile and account contexts.</source>
        <translation>Profil deiner Kiv-ID und Kontokontexte.</translation>
    </message>
    <message>
        <source>Edit profile</source>
        <translation>Profil bearbeiten</translation>
    </message>
    <message>
        <source>QR Identity</source>
        <translation>QR-Identität</translation>
    </message>
    <message>
        <source>Account context</source>
        <translation>Kontokontext</translation>
    </message>
    <message>
        <source>Verification</source>
        <translation>Verifizierung</translation>
    </message>
    <message>
        <source>Creator</source>
        <translation>Creator</translation>
    </message>
    <message>
        <source>Creator profile, analytics and monetization.</source>
        <translation>Creator-Profil, Statistiken und Monetarisierung.</translation>
    </message>
    <message>
        <source>Dashboard</source>
        <translation>Dashboard</translation>
    </message>
    <message>
        <source>Revenue</source>
        <translation>Einnahmen</translation>
    </message>
    <message>
        <source>Seller</source>
        <translation>Verkauf</translation>
    </message>
    <message>
        <source>Seller center, inventory, inbox and analytics.</source>
        <translation>Verkäuferzentrale, Bestand, Posteingang und Statistiken.</translation>
    </message>
    <message>
        <source>Listings</source>
        <translation>Angebote</translation>
    </message>
    <message>
        <source>Inbox</source>
        <translation>Posteingang</translation>
    </message>
    <message>
        <source>Business</source>
        <translation>Business</translation>
    </message>
    <message>
        <source>Official accounts, CRM, catalog and shared inbox.</source>
        <translation>Offizielle Konten, CRM, Katalog und gemeinsamer Posteingang.</translation>
    </message>
    <message>
        <source>Customers</source>
        <translation>Kunden</translation>
    </message>
    <message>
        <source>Catalog</source>
        <translation>Katalog</translation>
    </message>
    <message>
        <source>Pay</source>
        <translation>Pay</translation>
    </message>
    <message>
        <source>Wallet, P2P, QR and merchant payments where permitted.</source>
        <translation>Wallet, P2P-, QR- und Händlerzahlungen, wo erlaubt.</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>Receive</source>
        <translation>Empfangen</translation>
    </message>
    <message>
        <source>Scan QR</source>
        <translation>QR-Code scannen</translation>
    </message>
    <message>
        <source>Transactions</source>
        <translation>Transaktionen</translation>
    </message>
    <message>
        <source>Cloud</source>
        <translation>Cloud</translation>
    </message>
    <message>
        <source>Saved content, backup, sync and projects.</source>
        <translation>Gespeicherte Inhalte, Backup, Synchronisierung und Projekte.</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Dateien</translation>
    </message>
    <message>
        <source>Backups</source>
        <translation>Backups</translation>
    </message>
    <message>
        <source>Projects</source>
        <translation>Projekte</translation>
    </message>
    <message>
        <source>Mail</source>
        <translation>Mail</translation>
    </message>
    <message>
        <source>Universal inbox and future hosted KIV mail.</source>
        <translation>Ein Posteingang für alles und künftig eigene KIV-Mail.</translation>
    </message>
    <message>
        <source>Compose</source>
        <translation>Verfassen</translation>
    </message>
    <message>
        <source>Attachments</source>
        <translation>Anhänge</translation>
    </message>
    <message>
        <source>Browser</source>
        <translation>Browser</translation>
    </message>
    <message>
        <source>Private browser with AI and translation.</source>
        <translation>Privater Browser mit KI und Übersetzung.</translation>
    </message>
    <message>
        <source>New tab</source>
        <translation>Neuer Tab</translation>
    </message>
    <message>
        <source>Bookmarks</source>
        <translation>Lesezeichen</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>Private</source>
        <translation>Privat</translation>
    </message>
    <message>
        <source>Sessions, trusted devices and device management.</source>
        <translation>Sitzungen, vertrauenswürdige Geräte und Geräteverwaltung.</translation>
    </message>
    <message>
        <source>This device</source>
        <translation>Dieses Gerät</translation>
    </message>
    <message>
        <source>Sessions</source>
        <translation>Sitzungen</translation>
    </message>
    <message>
        <source>Trusted devices</source>
        <translation>Vertrauenswürdige Geräte</translation>
    </message>
    <message>
        <source>Sign out others</source>
        <translation>Andere abmelden</translation>
    </message>
    <message>
        <source>Visibility, discovery and permission controls.</source>
        <translation>Sichtbarkeit, Auffindbarkeit und Berechtigungen steuern.</translation>
    </message>
    <message>
        <source>Profile visibility</source>
        <translation>Profilsichtbarkeit</translation>
    </message>
    <message>
        <source>Discovery</source>
        <translation>Auffindbarkeit</translation>
    </message>
    <message>
        <source>Blocked</source>
        <translation>Blockiert</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Sicherheit</translation>
    </message>
    <message>
        <source>Passkeys, recovery, alerts and step-up protection.</source>
        <translation>Passkeys, Wiederherstellung, Warnungen und zusätzliche Absicherung.</translation>
    </message>
    <message>
        <source>Passkeys</source>
        <translation>Passkeys</translation>
    </message>
    <message>
        <source>2FA</source>
        <translation>2FA</translation>
    </message>
    <message>
        <source>Recovery</source>
        <translation>Wiederherstellung</translation>
    </message>
    <message>
        <source>Login alerts</source>
        <translation>Anmeldewarnungen</translation>
    </message>
    <message>
        <source>Family</source>
        <translation>Familie</translation>
    </message>
    <message>
        <source>Teen safety, guardian tools and check-ins.</source>
        <translation>Jugendschutz, Werkzeuge für Erziehungsberechtigte und Check-ins.</translation>
    </message>
    <message>
        <source>Teen safety</source>
        <translation>Jugendschutz</translation>
    </message>
    <message>
        <source>Check-ins</source>
        <translation>Check-ins</translation>
    </message>
    <message>
        <source>Limits</source>
        <translation>Limits</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Kalender</translation>
    </message>
    <message>
        <source>Shared calendar for chat, events, business and tasks.</source>
        <translation>Gemeinsamer Kalender für Chats, Veranstaltungen, Business und Aufgaben.</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Heute</translation>
    </message>
    <message>
        <source>Tasks</source>
        <translation>Aufgaben</translation>
    </message>
    <message>
        <source>Shared</source>
        <translation>Geteilt</translation>
    </message>
    <message>
        <source>Language, notifications, data, storage and account settings.</source>
        <translation>Sprache, Mitteilungen, Daten, Speicher und Kontoeinstellungen.</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Mitteilungen</translation>
    </message>
    <message>
        <source>Data &amp; Storage</source>
        <translation>Daten &amp; Speicher</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
</context>
<context>
    <name>KIVQuickSwitcher</name>
    <message>
        <source>Go to a conversation, feed or module</source>
        <translation>Zu einer Unterhaltung, einem Feed oder Modul wechseln</translation>
    </message>
    <message>
        <source>Go to</source>
        <translation>Wechseln zu</translation>
    </message>
    <message>
        <source>Type to filter, Up and Down to choose, Enter to open.</source>
        <translation>Zum Filtern tippen, mit Pfeil nach oben und unten wählen, mit Eingabe öffnen.</translation>
    </message>
    <message>
        <source>Nothing matches.</source>
        <translation>Keine Treffer.</translation>
    </message>
    <message>
        <source>Places</source>
        <translation>Orte</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
</context>
<context>
    <name>KIVQuickSwitcherModel</name>
    <message>
        <source>Conversation</source>
        <translation>Unterhaltung</translation>
    </message>
    <message>
        <source>Feed</source>
        <translation>Feed</translation>
    </message>
    <message>
        <source>Your Kiv ID and settings</source>
        <translation>Deine Kiv ID und Einstellungen</translation>
    </message>
    <message>
        <source>%1 · %2</source>
        <extracomment>Where a module of the quick switcher lives: %1 is its tab, %2 what the module does.</extracomment>
        <translation>%1 · %2</translation>
    </message>
</context>
<context>
    <name>KIVRegistrationView</name>
    <message>
        <source>Create Kiv ID</source>
        <translation>Kiv-ID erstellen</translation>
    </message>
    <message>
        <source>One account for KivOne</source>
        <translation>Ein Konto für KivOne</translation>
    </message>
    <message>
        <source>Email verification is required. SMS, passkey and QR sign-in are not available yet.</source>
        <translation>Eine Bestätigung per E-Mail ist erforderlich. Die Anmeldung per SMS, Passkey und QR-Code ist noch nicht verfügbar.</translation>
    </message>
    <message>
        <source>Your details</source>
        <translation>Deine Angaben</translation>
    </message>
    <message>
        <source>Display name</source>
        <translation>Anzeigename</translation>
    </message>
    <message>
        <source>Kiv ID</source>
        <translation>Kiv-ID</translation>
    </message>
    <message>
        <source>4–32 letters, digits or underscores. Start with a letter or underscore.</source>
        <translation>4–32 Buchstaben, Ziffern oder Unterstriche. Beginne mit einem Buchstaben oder Unterstrich.</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Confirm password</source>
        <translation>Passwort bestätigen</translation>
    </message>
    <message>
        <source>12–128 bytes, with an uppercase letter, lowercase letter, number and symbol.</source>
        <translation>12–128 Byte, mit Groß- und Kleinbuchstaben, einer Ziffer und einem Sonderzeichen.</translation>
    </message>
    <message>
        <source>Please wait…</source>
        <translation>Bitte warten…</translation>
    </message>
    <message>
        <source>Send email code</source>
        <translation>Code per E-Mail senden</translation>
    </message>
    <message>
        <source>Verify %1</source>
        <extracomment>Above the code field; %1 is the email address as it was typed.</extracomment>
        <translation>%1 bestätigen</translation>
    </message>
    <message>
        <source>6-digit code</source>
        <translation>6-stelliger Code</translation>
    </message>
    <message>
        <source>I agree to the Terms and Privacy Policy</source>
        <translation>Ich stimme den Nutzungsbedingungen und der Datenschutzerklärung zu</translation>
    </message>
    <message>
        <source>Terms</source>
        <translation>Nutzungsbedingungen</translation>
    </message>
    <message>
        <source>Privacy</source>
        <translation>Datenschutz</translation>
    </message>
    <message>
        <source>Verify and create account</source>
        <translation>Bestätigen und Konto erstellen</translation>
    </message>
    <message>
        <source>Change account details</source>
        <translation>Kontodaten ändern</translation>
    </message>
</context>
<context>
    <name>KIVRegistrationViewModel</name>
    <message>
        <source>Send a new code</source>
        <translation>Neuen Code senden</translation>
    </message>
    <message numerus="yes">
        <source>Resend in %ns</source>
        <extracomment>The resend button while it waits; %n is the number of seconds left.</extracomment>
        <translation>
            <numerusform>Erneut senden in %n s</numerusform>
            <numerusform>Erneut senden in %n s</numerusform>
        </translation>
    </message>
    <message>
        <source>A verification code was sent to %1.</source>
        <extracomment>%1 is the email address as it was typed.</extracomment>
        <translation>Ein Bestätigungscode wurde an %1 gesendet.</translation>
    </message>
    <message>
        <source>This code has expired. Request a new code.</source>
        <translation>Dieser Code ist abgelaufen. Fordere einen neuen Code an.</translation>
    </message>
    <message>
        <source>%1 You can request a new code.</source>
        <extracomment>After the reason an account could not be created (%1, a sentence).</extracomment>
        <translation>%1 Du kannst einen neuen Code anfordern.</translation>
    </message>
    <message>
        <source>Email verification was not confirmed.</source>
        <translation>Deine E-Mail-Adresse wurde nicht bestätigt.</translation>
    </message>
</context>
<context>
    <name>KIVRootTabs</name>
    <message>
        <source>Reconnecting…</source>
        <translation>Verbindung wird wiederhergestellt…</translation>
    </message>
</context>
<context>
    <name>KIVRootTabsModel</name>
    <message>
        <source>Chats</source>
        <translation>Chats</translation>
    </message>
    <message>
        <source>KivLive</source>
        <translation>KivLive</translation>
    </message>
    <message>
        <source>KivPlus</source>
        <translation>KivPlus</translation>
    </message>
    <message>
        <source>Discover</source>
        <translation>Entdecken</translation>
    </message>
    <message>
        <source>Me</source>
        <translation>Ich</translation>
    </message>
</context>
<context>
    <name>KIVServiceError</name>
    <message>
        <source>This code has expired. Request a new code.</source>
        <translation>Dieser Code ist abgelaufen. Fordere einen neuen Code an.</translation>
    </message>
    <message>
        <source>This code is not valid. Check the code and try again.</source>
        <translation>Dieser Code ist ungültig. Prüfe den Code und versuche es erneut.</translation>
    </message>
    <message>
        <source>Sign-in failed or your session has ended. Please sign in again.</source>
        <translation>Die Anmeldung ist fehlgeschlagen oder deine Sitzung ist abgelaufen. Bitte melde dich erneut an.</translation>
    </message>
    <message>
        <source>This Kiv ID or email is already in use.</source>
        <translation>Diese Kiv-ID oder E-Mail-Adresse wird bereits verwendet.</translation>
    </message>
    <message>
        <source>Too many requests. Please wait before trying again.</source>
        <translation>Zu viele Anfragen. Bitte warte, bevor du es erneut versuchst.</translation>
    </message>
    <message>
        <source>This service is not available on the server yet.</source>
        <translation>Dieser Dienst ist auf dem Server noch nicht verfügbar.</translation>
    </message>
    <message>
        <source>This service is temporarily unavailable. Your unsent content is kept here.</source>
        <translation>Dieser Dienst ist vorübergehend nicht verfügbar. Deine nicht gesendeten Inhalte bleiben hier erhalten.</translation>
    </message>
    <message>
        <source>Check your details and try again.</source>
        <translation>Prüfe deine Angaben und versuche es erneut.</translation>
    </message>
</context>
<context>
    <name>KIVSignInView</name>
    <message>
        <source>One App. A Bigger World.</source>
        <translation>Eine App. Eine größere Welt.</translation>
    </message>
    <message>
        <source>All in One. For a Better Life.</source>
        <translation>Alles in einem. Für ein besseres Leben.</translation>
    </message>
    <message>
        <source>Sign in with your Kiv ID, username or email.</source>
        <translation>Melde dich mit deiner Kiv-ID, deinem Benutzernamen oder deiner E-Mail-Adresse an.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Kiv ID / username / email</source>
        <translation>Kiv-ID / Benutzername / E-Mail</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Passkey · not available yet</source>
        <translation>Passkey · noch nicht verfügbar</translation>
    </message>
    <message>
        <source>QR sign-in · not available yet</source>
        <translation>QR-Anmeldung · noch nicht verfügbar</translation>
    </message>
    <message>
        <source>Create Kiv ID</source>
        <translation>Kiv-ID erstellen</translation>
    </message>
    <message>
        <source>Account recovery information</source>
        <translation>Informationen zur Kontowiederherstellung</translation>
    </message>
</context>
<context>
    <name>KIVSignInViewModel</name>
    <message>
        <source>Signing in…</source>
        <translation>Anmeldung läuft…</translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation>Anmelden</translation>
    </message>
</context>
<context>
    <name>KIVSocialFeedView</name>
    <message>
        <source>Refresh feed</source>
        <translation>Feed aktualisieren</translation>
    </message>
    <message>
        <source>Refresh feed (F5)</source>
        <translation>Feed aktualisieren (F5)</translation>
    </message>
    <message>
        <source>One Kiv ID. Separate KivLive and KivPlus feeds.</source>
        <translation>Eine Kiv-ID. Getrennte Feeds für KivLive und KivPlus.</translation>
    </message>
    <message>
        <source>Search posts</source>
        <translation>Beiträge durchsuchen</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Feed</source>
        <translation>Feed</translation>
    </message>
    <message>
        <source>Share a post</source>
        <translation>Beitrag teilen</translation>
    </message>
    <message>
        <source>Your post</source>
        <translation>Dein Beitrag</translation>
    </message>
    <message>
        <source>Audience</source>
        <translation>Publikum</translation>
    </message>
    <message>
        <source>New posts</source>
        <translation>Neue Beiträge</translation>
    </message>
</context>
<context>
    <name>KIVSocialFeedViewModel</name>
    <message>
        <source>Ideas and conversations</source>
        <translation>Ideen und Gespräche</translation>
    </message>
    <message>
        <source>Your world in motion</source>
        <translation>Deine Welt in Bewegung</translation>
    </message>
    <message>
        <source>Reposts, quotes, polls and multi-post threads are not available yet.</source>
        <translation>Reposts, Zitate, Umfragen und Threads aus mehreren Beiträgen sind noch nicht verfügbar.</translation>
    </message>
    <message>
        <source>Photos, video, stories and live streaming are not available in this mobile version yet.</source>
        <translation>Fotos, Videos, Storys und Livestreaming sind in dieser mobilen Version noch nicht verfügbar.</translation>
    </message>
    <message>
        <source>%1/%2</source>
        <extracomment>The post counter: characters typed / the feed&apos;s limit, e.g. 12/280.</extracomment>
        <translation>%1/%2</translation>
    </message>
    <message>
        <source>Publishing…</source>
        <translation>Wird veröffentlicht…</translation>
    </message>
    <message>
        <source>Publish</source>
        <translation>Veröffentlichen</translation>
    </message>
    <message>
        <source>Loading feed…</source>
        <translation>Feed wird geladen…</translation>
    </message>
    <message>
        <source>No posts in this feed yet.</source>
        <translation>In diesem Feed gibt es noch keine Beiträge.</translation>
    </message>
    <message>
        <source>Feed unavailable. No sample posts are shown.</source>
        <translation>Feed nicht verfügbar. Es werden keine Beispielbeiträge angezeigt.</translation>
    </message>
    <message>
        <source>Latest</source>
        <translation>Neueste</translation>
    </message>
    <message>
        <source>Following</source>
        <translation>Folge ich</translation>
    </message>
    <message>
        <source>Saved</source>
        <translation>Gespeichert</translation>
    </message>
    <message>
        <source>Public</source>
        <translation>Öffentlich</translation>
    </message>
    <message>
        <source>Followers</source>
        <translation>Follower</translation>
    </message>
    <message>
        <source>Friends</source>
        <translation>Freunde</translation>
    </message>
    <message>
        <source>Close friends</source>
        <translation>Enge Freunde</translation>
    </message>
    <message>
        <source>Only me</source>
        <translation>Nur ich</translation>
    </message>
</context>
<context>
    <name>KIVSocialPostView</name>
    <message>
        <source>Write a reply</source>
        <translation>Schreib eine Antwort</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>Antworten</translation>
    </message>
</context>
<context>
    <name>KIVSocialPostViewModel</name>
    <message>
        <source>KivOne member · %1</source>
        <extracomment>The byline of a post; %1 is the post&apos;s audience (&quot;close friends&quot;).</extracomment>
        <translation>KivOne-Mitglied · %1</translation>
    </message>
    <message>
        <source>Unlike post</source>
        <translation>Gefällt mir nicht mehr</translation>
    </message>
    <message>
        <source>Like post</source>
        <translation>Gefällt mir</translation>
    </message>
    <message>
        <source>Remove bookmark</source>
        <translation>Lesezeichen entfernen</translation>
    </message>
    <message>
        <source>Save post</source>
        <translation>Beitrag speichern</translation>
    </message>
    <message numerus="yes">
        <source>Replies %1</source>
        <extracomment>The button that opens a post&apos;s replies; %1 is how many there are.</extracomment>
        <translation>
            <numerusform>%1 Antwort</numerusform>
            <numerusform>%1 Antworten</numerusform>
        </translation>
    </message>
    <message>
        <source>public</source>
        <comment>audience in a byline</comment>
        <translation>öffentlich</translation>
    </message>
    <message>
        <source>followers</source>
        <comment>audience in a byline</comment>
        <translation>Follower</translation>
    </message>
    <message>
        <source>friends</source>
        <comment>audience in a byline</comment>
        <translation>Freunde</translation>
    </message>
    <message>
        <source>close friends</source>
        <comment>audience in a byline</comment>
        <translation>enge Freunde</translation>
    </message>
    <message>
        <source>private</source>
        <comment>audience in a byline</comment>
        <translation>privat</translation>
    </message>
</context>
<context>
    <name>KIVSystemTray</name>
    <message numerus="yes">
        <source>KivOne · unread conversations: %n</source>
        <extracomment>The tray icon&apos;s tooltip while conversations hold messages not read yet; %n counts those conversations.</extracomment>
        <translation>
            <numerusform>KivOne · ungelesene Unterhaltungen: %n</numerusform>
            <numerusform>KivOne · ungelesene Unterhaltungen: %n</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>KIVTransportError</name>
    <message>
        <source>The request timed out.</source>
        <translation>Die Anfrage hat zu lange gedauert.</translation>
    </message>
</context>
<context>
    <name>KIVTray</name>
    <message>
        <source>Open KivOne</source>
        <translation>KivOne öffnen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
</context>
<context>
    <name>KIVURLError</name>
    <message>
        <source>The request&apos;s address is not valid for this server.</source>
        <translation>Die Adresse der Anfrage ist für diesen Server nicht gültig.</translation>
    </message>
    <message>
        <source>The server sent a reply that is not a valid HTTP response.</source>
        <translation>Der Server hat eine Antwort gesendet, die keine gültige HTTP-Antwort ist.</translation>
    </message>
</context>
<context>
    <name>KIVWire</name>
    <message>
        <source>true or false</source>
        <translation>wahr oder falsch</translation>
    </message>
    <message>
        <source>text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>a list</source>
        <translation>eine Liste</translation>
    </message>
    <message>
        <source>an object</source>
        <translation>ein Objekt</translation>
    </message>
    <message>
        <source>a decimal number</source>
        <translation>eine Dezimalzahl</translation>
    </message>
    <message>
        <source>a whole number</source>
        <translation>eine ganze Zahl</translation>
    </message>
    <message>
        <source>something else</source>
        <translation>etwas anderes</translation>
    </message>
    <message>
        <source>The server&apos;s reply could not be read: %1</source>
        <extracomment>%1 says what was wrong, e.g. &quot;kiv_id&quot; is missing. / it is not valid JSON.</extracomment>
        <translation>Die Antwort des Servers konnte nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is missing.</source>
        <translation>„%1“ fehlt.</translation>
    </message>
    <message>
        <source>it should be %1 but is %2.</source>
        <extracomment>%1 and %2 are kinds of value: text, a list, a whole number, ...</extracomment>
        <translation>Sie sollte %1 sein, ist aber %2.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; should be %2 but is %3.</source>
        <extracomment>%1 is where in the reply (account.kiv_id); %2 and %3 are kinds of value: text, a list, ...</extracomment>
        <translation>„%1“ sollte %2 sein, ist aber %3.</translation>
    </message>
    <message>
        <source>it is empty.</source>
        <translation>Sie ist leer.</translation>
    </message>
    <message>
        <source>it is not valid JSON.</source>
        <translation>Sie ist kein gültiges JSON.</translation>
    </message>
    <message>
        <source>The request could not be prepared: %1</source>
        <translation>Die Anfrage konnte nicht vorbereitet werden: %1</translation>
    </message>
    <message>
        <source>a whole number that fits in 64 bits</source>
        <translation>eine ganze Zahl, die in 64 Bit passt</translation>
    </message>
</context>
<context>
    <name>KivLinkedText</name>
    <message>
        <source>Link: %1</source>
        <extracomment>%1 is a web address in a message or post.</extracomment>
        <translation>Link: %1</translation>
    </message>
</context>
<context>
    <name>KivNavBar</name>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
</context>
<context>
    <name>KivTabButton</name>
    <message numerus="yes">
        <source>%1, %n unread</source>
        <translation>
            <numerusform>%1, %n ungelesen</numerusform>
            <numerusform>%1, %n ungelesen</numerusform>
        </translation>
    </message>
</context>
</TS>
