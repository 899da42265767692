<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>BackendChoice</name>
    <message>
        <source>HOLLOWMERE_BACKEND must be &quot;wayland&quot; or &quot;x11&quot;, not &quot;%1&quot;</source>
        <translation>HOLLOWMERE_BACKEND muss &quot;wayland&quot; oder &quot;x11&quot; sein, nicht &quot;%1&quot;</translation>
    </message>
    <message>
        <source>HOLLOWMERE_BACKEND=%1: %2</source>
        <translation>HOLLOWMERE_BACKEND=%1: %2</translation>
    </message>
    <message>
        <source>%1; and %2</source>
        <translation>%1; und %2</translation>
    </message>
    <message>
        <source>%1: only the copies of X11 programs (through XWayland) are seen</source>
        <translation>%1: Nur die Kopien von X11-Programmen (über XWayland) werden aufgezeichnet</translation>
    </message>
</context>
<context>
    <name>ByteSizeText</name>
    <message numerus="yes">
        <source>%1 bytes</source>
        <translation>
            <numerusform>%1 Byte</numerusform>
            <numerusform>%1 Bytes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Usage: hollowmere [--help | --version | --toggle | --settings | --quit]

Keeps a history of what you copy on the desktop (X11 or Wayland) and gives it back
through a search panel opened with a global shortcut (Ctrl+Alt+V by default). It
runs in the background; starting it again while it runs asks the running one to
show itself.

  -h, --help     show this help and exit
      --version  show the version and exit
      --toggle   open the running Hollowmere&apos;s panel, or close it when open
      --settings open the running Hollowmere&apos;s settings
      --quit     quit the running Hollowmere

On Wayland no program may take a global shortcut by itself: bind a key to
&quot;hollowmere --toggle&quot; in the compositor (for sway:
&quot;bindsym Ctrl+Alt+v exec hollowmere --toggle&quot;).
HOLLOWMERE_BACKEND=wayland or =x11 forces the desktop backend.

To stop it, press Ctrl+C in the terminal it was started from, or run
&quot;hollowmere --quit&quot;. The history lives in $XDG_DATA_HOME/Hollowmere
(~/.local/share/Hollowmere) and the settings in
$XDG_CONFIG_HOME/Hollowmere/Hollowmere.conf; hollowmere-cli reads and changes the
history from the shell.
</source>
        <translation>Aufruf: hollowmere [--help | --version | --toggle | --settings | --quit]

Bewahrt einen Verlauf dessen auf, was Sie auf dem Desktop (X11 oder Wayland) kopieren, und
gibt es über ein Suchfenster zurück, das ein globales Tastenkürzel öffnet (standardmäßig
Strg+Alt+V). Es läuft im Hintergrund; ein erneuter Start, während es läuft, bittet das
laufende Programm, sich zu zeigen.

  -h, --help     diese Hilfe anzeigen und beenden
      --version  die Version anzeigen und beenden
      --toggle   das Verlaufsfenster des laufenden Hollowmere öffnen oder, wenn offen,
                 schließen
      --settings die Einstellungen des laufenden Hollowmere öffnen
      --quit     das laufende Hollowmere beenden

Unter Wayland darf kein Programm selbst ein globales Tastenkürzel belegen: Binden Sie im
Compositor eine Taste an &quot;hollowmere --toggle&quot; (für sway:
&quot;bindsym Ctrl+Alt+v exec hollowmere --toggle&quot;).
HOLLOWMERE_BACKEND=wayland oder =x11 erzwingt die Desktop-Anbindung.

Zum Beenden drücken Sie Strg+C im Terminal, aus dem es gestartet wurde, oder führen
&quot;hollowmere --quit&quot; aus. Der Verlauf liegt in $XDG_DATA_HOME/Hollowmere
(~/.local/share/Hollowmere), die Einstellungen in
$XDG_CONFIG_HOME/Hollowmere/Hollowmere.conf; hollowmere-cli liest und ändert den
Verlauf in der Shell.
</translation>
    </message>
</context>
<context>
    <name>CoreTexts</name>
    <message>
        <source>Fuzzy</source>
        <translation>Unscharf</translation>
    </message>
    <message>
        <source>Whole words</source>
        <translation>Ganze Wörter</translation>
    </message>
    <message>
        <source>Regex</source>
        <translation>Regulärer Ausdruck</translation>
    </message>
    <message>
        <source>Case sensitive</source>
        <translation>Groß-/Kleinschreibung</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Bilder</translation>
    </message>
    <message>
        <source>Videos</source>
        <translation>Videos</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Dateien</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Apps</source>
        <translation>Anwendungen</translation>
    </message>
    <message>
        <source>Archives</source>
        <translation>Archive</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>Dokumente</translation>
    </message>
    <message>
        <source>Links</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>Colours</source>
        <translation>Farben</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Code</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Pinned</source>
        <translation>Angeheftet</translation>
    </message>
    <message>
        <source>%1 + %2 more</source>
        <translation>%1 + %2 weitere</translation>
    </message>
    <message>
        <source>Image %1×%2</source>
        <translation>Bild %1×%2</translation>
    </message>
</context>
<context>
    <name>DesktopBackend</name>
    <message>
        <source>cannot connect to the Wayland compositor at %1</source>
        <translation>keine Verbindung zum Wayland-Compositor unter %1</translation>
    </message>
    <message>
        <source>the Wayland compositor at %1 does not answer</source>
        <translation>der Wayland-Compositor unter %1 antwortet nicht</translation>
    </message>
    <message>
        <source>the Wayland compositor offers no data-control protocol, so it lets no clipboard manager see what is copied</source>
        <translation>der Wayland-Compositor bietet kein Data-Control-Protokoll an und lässt daher keine Zwischenablageverwaltung sehen, was kopiert wird</translation>
    </message>
    <message>
        <source>the Wayland compositor has no seat</source>
        <translation>der Wayland-Compositor hat keinen Seat (keine Eingabegeräte)</translation>
    </message>
    <message>
        <source>no Wayland session: WAYLAND_DISPLAY is not set</source>
        <translation>keine Wayland-Sitzung: WAYLAND_DISPLAY ist nicht gesetzt</translation>
    </message>
    <message>
        <source>no X11 display: DISPLAY is not set</source>
        <translation>kein X11-Display: DISPLAY ist nicht gesetzt</translation>
    </message>
    <message>
        <source>cannot open the X11 display %1</source>
        <translation>das X11-Display %1 lässt sich nicht öffnen</translation>
    </message>
    <message>
        <source>the X11 display %1 lacks the XFIXES extension</source>
        <translation>dem X11-Display %1 fehlt die Erweiterung XFIXES</translation>
    </message>
</context>
<context>
    <name>HotkeyCenter</name>
    <message>
        <source>The X server refused that shortcut (error %1).</source>
        <translation>Der X-Server hat dieses Tastenkürzel abgelehnt (Fehler %1).</translation>
    </message>
    <message>
        <source>That shortcut is already used by another app.</source>
        <translation>Dieses Tastenkürzel wird bereits von einer anderen Anwendung verwendet.</translation>
    </message>
</context>
<context>
    <name>PanelListModel</name>
    <message>
        <source>Pinned: %1</source>
        <translation>Angeheftet: %1</translation>
    </message>
</context>
<context>
    <name>PanelTexts</name>
    <message>
        <source>Nothing copied yet</source>
        <translation>Noch nichts kopiert</translation>
    </message>
    <message>
        <source>No matches in %1</source>
        <translation>Keine Treffer in %1</translation>
    </message>
    <message>
        <source>No matches</source>
        <translation>Keine Treffer</translation>
    </message>
    <message>
        <source>Search mode: %1. Press %2 to change.</source>
        <translation>Suchmodus: %1. Mit %2 wechseln.</translation>
    </message>
    <message>
        <source>Invalid pattern</source>
        <translation>Ungültiges Muster</translation>
    </message>
    <message numerus="yes">
        <source>%1 characters</source>
        <translation>
            <numerusform>%1 Zeichen</numerusform>
            <numerusform>%1 Zeichen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1, %2 lines</source>
        <translation>
            <numerusform>%1, %2 Zeile</numerusform>
            <numerusform>%1, %2 Zeilen</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 · rich text</source>
        <translation>%1 · formatierter Text</translation>
    </message>
    <message>
        <source>Low-res %1×%2 (was %3) · %4</source>
        <translation>Niedrige Auflösung %1×%2 (vorher %3) · %4</translation>
    </message>
    <message>
        <source>File missing</source>
        <translation>Datei fehlt</translation>
    </message>
    <message>
        <source>Files missing</source>
        <translation>Dateien fehlen</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message numerus="yes">
        <source>%1 files</source>
        <translation>
            <numerusform>%1 Datei</numerusform>
            <numerusform>%1 Dateien</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 · %2 missing</source>
        <translation>
            <numerusform>%1 · %2 fehlt</numerusform>
            <numerusform>%1 · %2 fehlen</numerusform>
        </translation>
    </message>
    <message>
        <source>used %1×</source>
        <translation>%1× verwendet</translation>
    </message>
    <message>
        <source>Only the path is kept, no copy.</source>
        <translation>Nur der Pfad wird aufbewahrt, keine Kopie.</translation>
    </message>
    <message>
        <source>Hollowmere keeps a copy, in case the original moves.</source>
        <translation>Hollowmere bewahrt eine Kopie auf, falls das Original verschoben wird.</translation>
    </message>
    <message>
        <source>Original moved or deleted: pasting uses Hollowmere&apos;s copy, kept.</source>
        <translation>Original verschoben oder gelöscht: Beim Einfügen wird die aufbewahrte Kopie von Hollowmere verwendet.</translation>
    </message>
    <message>
        <source>Hollowmere keeps a copy until %1 unless you use it again, in case the original moves.</source>
        <translation>Hollowmere bewahrt bis %1 eine Kopie auf, falls das Original verschoben wird – länger, wenn Sie den Eintrag wieder verwenden.</translation>
    </message>
    <message>
        <source>Original moved or deleted: pasting uses Hollowmere&apos;s copy, kept until %1 unless you use it again.</source>
        <translation>Original verschoben oder gelöscht: Beim Einfügen wird die Kopie von Hollowmere verwendet, aufbewahrt bis %1 – länger, wenn Sie den Eintrag wieder verwenden.</translation>
    </message>
    <message>
        <source>just now</source>
        <translation>gerade eben</translation>
    </message>
    <message>
        <source>Show in file manager</source>
        <translation>Im Dateimanager anzeigen</translation>
    </message>
    <message>
        <source>Moved or deleted: opens the nearest folder that still exists</source>
        <translation>Verschoben oder gelöscht: öffnet den nächsten noch vorhandenen Ordner</translation>
    </message>
    <message>
        <source>· not found</source>
        <translation>· nicht gefunden</translation>
    </message>
    <message>
        <source>paste</source>
        <translation>einfügen</translation>
    </message>
    <message>
        <source>copy</source>
        <translation>kopieren</translation>
    </message>
    <message>
        <source>paste #</source>
        <translation>Nr. einfügen</translation>
    </message>
    <message>
        <source>%1 + digits</source>
        <translation>%1 + Ziffern</translation>
    </message>
    <message>
        <source>step paste</source>
        <translation>schrittweise einfügen</translation>
    </message>
    <message>
        <source>delete</source>
        <translation>löschen</translation>
    </message>
    <message>
        <source>search mode</source>
        <translation>Suchmodus</translation>
    </message>
    <message>
        <source>open</source>
        <translation>öffnen</translation>
    </message>
    <message>
        <source>file manager</source>
        <translation>Dateimanager</translation>
    </message>
    <message>
        <source>unpin</source>
        <translation>lösen</translation>
    </message>
    <message>
        <source>pin</source>
        <translation>anheften</translation>
    </message>
    <message>
        <source>close</source>
        <translation>schließen</translation>
    </message>
    <message numerus="yes">
        <source>%1 entries not searched</source>
        <translation>
            <numerusform>%1 Eintrag nicht durchsucht</numerusform>
            <numerusform>%1 Einträge nicht durchsucht</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>the pattern took too long on them</source>
        <translation>
            <numerusform>das Muster brauchte dafür zu lange</numerusform>
            <numerusform>das Muster brauchte dafür zu lange</numerusform>
        </translation>
    </message>
    <message>
        <source>Step paste: %1</source>
        <translation>Schrittweise einfügen: %1</translation>
    </message>
    <message>
        <source>release %1 to arm, then %2 pastes them in order</source>
        <translation>%1 loslassen zum Bereitmachen, dann fügt %2 sie der Reihe nach ein</translation>
    </message>
    <message>
        <source>Image, %1 × %2</source>
        <translation>Bild, %1 × %2</translation>
    </message>
    <message>
        <source>File, %1</source>
        <translation>Datei, %1</translation>
    </message>
    <message numerus="yes">
        <source>%n files: %1</source>
        <translation>
            <numerusform>%n Datei: %1</numerusform>
            <numerusform>%n Dateien: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>Link, %1</source>
        <translation>Link, %1</translation>
    </message>
    <message>
        <source>Colour, %1</source>
        <translation>Farbe, %1</translation>
    </message>
    <message>
        <source>Text, %1</source>
        <translation>Text, %1</translation>
    </message>
    <message>
        <source>%1, %2 of %3</source>
        <translation>%1, %2 von %3</translation>
    </message>
    <message>
        <source>Search mode: %1, showing %2</source>
        <translation>Suchmodus: %1, zeigt %2</translation>
    </message>
    <message>
        <source>Search mode: %1</source>
        <translation>Suchmodus: %1</translation>
    </message>
    <message>
        <source>, </source>
        <comment>between file names</comment>
        <translation>, </translation>
    </message>
    <message numerus="yes">
        <source>%n files: %1, …</source>
        <translation>
            <numerusform>%n Datei: %1, …</numerusform>
            <numerusform>%n Dateien: %1, …</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PreviewPane</name>
    <message>
        <source>Preview</source>
        <translation>Vorschau</translation>
    </message>
</context>
<context>
    <name>RowMenu</name>
    <message>
        <source>Paste</source>
        <translation>Einfügen</translation>
    </message>
    <message>
        <source>Paste as Plain Text</source>
        <translation>Als reinen Text einfügen</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Unpin</source>
        <translation>Lösen</translation>
    </message>
    <message>
        <source>Pin</source>
        <translation>Anheften</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Im Dateimanager anzeigen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
</context>
<context>
    <name>hollowmere::AppDelegate</name>
    <message>
        <source>Hollowmere can&apos;t open its history</source>
        <translation>Hollowmere kann seinen Verlauf nicht öffnen</translation>
    </message>
</context>
<context>
    <name>hollowmere::AppModel</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Clear clipboard history?</source>
        <translation>Verlauf der Zwischenablage leeren?</translation>
    </message>
    <message numerus="yes">
        <source>All %1 entries and their images are deleted. This cannot be undone.</source>
        <translation>
            <numerusform>%1 Eintrag und seine Bilder werden gelöscht. Dies kann nicht rückgängig gemacht werden.</numerusform>
            <numerusform>Alle %1 Einträge und ihre Bilder werden gelöscht. Dies kann nicht rückgängig gemacht werden.</numerusform>
        </translation>
    </message>
    <message>
        <source>Clear History</source>
        <translation>Verlauf leeren</translation>
    </message>
    <message>
        <source>Also remove pinned entries</source>
        <translation>Auch angeheftete Einträge entfernen</translation>
    </message>
    <message>
        <source>Copied files keep only their path. Images keep a low-resolution version that still pastes. Entries stay in your history.</source>
        <translation>Kopierte Dateien behalten nur ihren Pfad. Bilder behalten eine Version in niedriger Auflösung, die sich weiterhin einfügen lässt. Die Einträge bleiben in Ihrem Verlauf.</translation>
    </message>
    <message>
        <source>Copied files keep only their path. Entries stay in your history. Images are not touched.</source>
        <translation>Kopierte Dateien behalten nur ihren Pfad. Die Einträge bleiben in Ihrem Verlauf. Bilder bleiben unverändert.</translation>
    </message>
    <message>
        <source>Clear %1?</source>
        <translation>Aus dem Cache entfernen: %1?</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Hollowmere can&apos;t paste for you here</source>
        <translation>Hollowmere kann hier nicht für Sie einfügen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Hollowmere records your clipboard without any permission.

To paste directly into other apps (%1, %2, step paste) it needs %3, which this session does not offer.

Until then, choosing an entry copies it and you paste with %4 yourself.</source>
        <translation>Hollowmere zeichnet Ihre Zwischenablage ohne besondere Berechtigung auf.

Um direkt in andere Anwendungen einzufügen (%1, %2, schrittweises Einfügen), braucht es %3, die diese Sitzung nicht anbietet.

Bis dahin wird ein gewählter Eintrag kopiert, und Sie fügen ihn selbst mit %4 ein.</translation>
    </message>
    <message>
        <source>the X server&apos;s XTEST extension</source>
        <translation>die XTEST-Erweiterung des X-Servers</translation>
    </message>
    <message>
        <source>the compositor&apos;s virtual keyboard</source>
        <translation>die virtuelle Tastatur des Compositors</translation>
    </message>
    <message>
        <source>the desktop portal&apos;s remote desktop keyboard</source>
        <translation>die Tastatur der Fernsteuerungssitzung des Desktop-Portals</translation>
    </message>
</context>
<context>
    <name>hollowmere::BlacklistTab</name>
    <message>
        <source>Hollowmere never records what you copy while one of these apps is in front.</source>
        <translation>Hollowmere zeichnet nie auf, was Sie kopieren, während eine dieser Anwendungen im Vordergrund ist.</translation>
    </message>
    <message>
        <source>Ignored apps</source>
        <translation>Ignorierte Anwendungen</translation>
    </message>
    <message>
        <source>Add an app</source>
        <translation>Anwendung hinzufügen</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Remove the apps selected</source>
        <translation>Ausgewählte Anwendungen entfernen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Password fields marked as concealed are always ignored.</source>
        <translation>Als verborgen markierte Passwortfelder werden immer ignoriert.</translation>
    </message>
    <message>
        <source>Choose App…</source>
        <translation>Anwendung auswählen …</translation>
    </message>
    <message>
        <source>Ignored apps cannot be recognised on this desktop: it does not tell which window is in front, so their copies are recorded. Password fields marked as concealed are still ignored.</source>
        <translation>Ignorierte Anwendungen können auf diesem Desktop nicht erkannt werden: Er teilt nicht mit, welches Fenster im Vordergrund ist, daher werden ihre Kopien aufgezeichnet. Als verborgen markierte Passwortfelder werden weiterhin ignoriert.</translation>
    </message>
</context>
<context>
    <name>hollowmere::BrandHeader</name>
    <message>
        <source>Version %1 · %2</source>
        <translation>Version %1 · %2</translation>
    </message>
    <message>
        <source>Everything you copied, one shortcut away</source>
        <translation>Alles, was Sie kopiert haben, nur ein Tastenkürzel entfernt</translation>
    </message>
</context>
<context>
    <name>hollowmere::ChooseAppsDialog</name>
    <message>
        <source>Choose Apps to Ignore</source>
        <translation>Zu ignorierende Anwendungen auswählen</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Loading…</source>
        <translation>Wird geladen …</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Ignorieren</translation>
    </message>
</context>
<context>
    <name>hollowmere::FilePreviewPage</name>
    <message>
        <source>Moved or deleted</source>
        <translation>Verschoben oder gelöscht</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
</context>
<context>
    <name>hollowmere::GeneralTab</name>
    <message>
        <source>Paste the selected entry</source>
        <translation>Ausgewählten Eintrag einfügen</translation>
    </message>
    <message>
        <source>Paste a text without its formatting</source>
        <translation>Text ohne Formatierung einfügen</translation>
    </message>
    <message>
        <source>Copy the selected entry</source>
        <translation>Ausgewählten Eintrag kopieren</translation>
    </message>
    <message>
        <source>Paste entry 1 … 9</source>
        <translation>Eintrag 1 … 9 einfügen</translation>
    </message>
    <message>
        <source>hold %1, press 1 2 4, release</source>
        <translation>%1 halten, 1 2 4 drücken, loslassen</translation>
    </message>
    <message>
        <source>Step paste: each %1 pastes the next one</source>
        <translation>Schrittweise einfügen: Jedes %1 fügt den nächsten ein</translation>
    </message>
    <message>
        <source>Delete the selected entry</source>
        <translation>Ausgewählten Eintrag löschen</translation>
    </message>
    <message>
        <source>Bring back the entry deleted last</source>
        <translation>Zuletzt gelöschten Eintrag wiederherstellen</translation>
    </message>
    <message>
        <source>Pin or unpin the selected entry</source>
        <translation>Ausgewählten Eintrag anheften oder lösen</translation>
    </message>
    <message>
        <source>The selected entry&apos;s menu</source>
        <translation>Menü des ausgewählten Eintrags</translation>
    </message>
    <message>
        <source>Open a file, link or image</source>
        <translation>Datei, Link oder Bild öffnen</translation>
    </message>
    <message>
        <source>Show a copied file in the file manager</source>
        <translation>Kopierte Datei im Dateimanager anzeigen</translation>
    </message>
    <message>
        <source>Search mode: fuzzy, whole words, regex, case sensitive</source>
        <translation>Suchmodus: unscharf, ganze Wörter, regulärer Ausdruck, Groß-/Kleinschreibung</translation>
    </message>
    <message>
        <source>Only one type: image, video, file, app, zip, pdf, link, color, text…</source>
        <translation>Nur ein Typ: image, video, file, app, zip, pdf, link, color, text …</translation>
    </message>
    <message>
        <source>Install Hollowmere (make install) to enable launch at login.</source>
        <translation>Installieren Sie Hollowmere (make install), um den Start bei der Anmeldung zu ermöglichen.</translation>
    </message>
    <message>
        <source>Launch at login</source>
        <translation>Bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Open Hollowmere</source>
        <translation>Hollowmere öffnen</translation>
    </message>
    <message>
        <source>Click the field and press a shortcut. %1 cancels, %2 removes it.</source>
        <translation>Klicken Sie in das Feld und drücken Sie ein Tastenkürzel. %1 bricht ab, %2 entfernt es.</translation>
    </message>
    <message>
        <source>Pasting</source>
        <translation>Einfügen</translation>
    </message>
    <message>
        <source>Text size</source>
        <translation>Textgröße</translation>
    </message>
    <message>
        <source>Translucent</source>
        <translation>Durchscheinend</translation>
    </message>
    <message>
        <source>Solid</source>
        <translation>Deckend</translation>
    </message>
    <message>
        <source>Panel background</source>
        <translation>Hintergrund des Verlaufsfensters</translation>
    </message>
    <message>
        <source>Show website icons for copied links</source>
        <translation>Website-Symbole für kopierte Links anzeigen</translation>
    </message>
    <message>
        <source>Requires internet. Hollowmere asks each link&apos;s own site for its icon, once per site. Turning this on contacts the host of each copied link.</source>
        <translation>Benötigt Internet. Hollowmere fragt die Website jedes Links einmal nach ihrem Symbol. Wenn Sie dies einschalten, wird der Server jedes kopierten Links kontaktiert.</translation>
    </message>
    <message>
        <source>Keys in the panel</source>
        <translation>Tasten im Verlaufsfenster</translation>
    </message>
    <message>
        <source>Pasting into other apps needs %1. Copying works without it.</source>
        <translation>Zum Einfügen in andere Anwendungen wird %1 benötigt. Kopieren funktioniert auch ohne.</translation>
    </message>
    <message>
        <source>Allowed, through %1</source>
        <translation>Erlaubt, über %1</translation>
    </message>
    <message>
        <source>Pasting into other apps needs %1, which this session does not offer.</source>
        <translation>Zum Einfügen in andere Anwendungen wird %1 benötigt, die diese Sitzung nicht anbietet.</translation>
    </message>
    <message>
        <source>This desktop lets no clipboard manager see what Wayland programs copy: only the copies of X11 programs are recorded.</source>
        <translation>Dieser Desktop lässt keine Zwischenablageverwaltung sehen, was Wayland-Programme kopieren: Nur die Kopien von X11-Programmen werden aufgezeichnet.</translation>
    </message>
    <message>
        <source>On this desktop, bind a key to %1 in its keyboard settings to open the panel.</source>
        <translation>Legen Sie auf diesem Desktop in dessen Tastatureinstellungen eine Taste auf %1, um das Verlaufsfenster zu öffnen.</translation>
    </message>
    <message>
        <source>The desktop registers this shortcut and may ask you to confirm it; a key changed in its keyboard settings wins over the one set here.</source>
        <translation>Der Desktop registriert dieses Tastenkürzel und fragt eventuell nach einer Bestätigung; eine in seinen Tastatureinstellungen geänderte Taste hat Vorrang vor der hier gewählten.</translation>
    </message>
</context>
<context>
    <name>hollowmere::ImagePreviewPage</name>
    <message>
        <source>Low-resolution version: the full size was cleared from the cache. It pastes at this size.</source>
        <translation>Version in niedriger Auflösung: Die volle Größe wurde aus dem Cache entfernt. Eingefügt wird in dieser Größe.</translation>
    </message>
    <message>
        <source>Image file missing</source>
        <translation>Bilddatei fehlt</translation>
    </message>
</context>
<context>
    <name>hollowmere::PanelWindow</name>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Search clipboard history, or filter with image:  link:  docx:  file:</source>
        <translation>Verlauf durchsuchen oder filtern mit image:  link:  docx:  file:</translation>
    </message>
</context>
<context>
    <name>hollowmere::Preferences</name>
    <message>
        <source>Small</source>
        <translation>Klein</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Large</source>
        <translation>Groß</translation>
    </message>
    <message>
        <source>1 day</source>
        <translation>1 Tag</translation>
    </message>
    <message>
        <source>1 week</source>
        <translation>1 Woche</translation>
    </message>
    <message>
        <source>1 month</source>
        <translation>1 Monat</translation>
    </message>
</context>
<context>
    <name>hollowmere::PreviewPane</name>
    <message>
        <source>Nothing selected</source>
        <translation>Nichts ausgewählt</translation>
    </message>
</context>
<context>
    <name>hollowmere::RecorderField</name>
    <message>
        <source>Shortcut</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <source>Click and press a shortcut. %1 cancels, %2 removes it.</source>
        <translation>Klicken und ein Tastenkürzel drücken. %1 bricht ab, %2 entfernt es.</translation>
    </message>
    <message>
        <source>Type shortcut…</source>
        <translation>Tastenkürzel drücken …</translation>
    </message>
    <message>
        <source>Click to record</source>
        <translation>Zum Aufnehmen klicken</translation>
    </message>
    <message>
        <source>From the keyboard: press Enter, then the shortcut.</source>
        <translation>Mit der Tastatur: Eingabe drücken, dann das Tastenkürzel.</translation>
    </message>
</context>
<context>
    <name>hollowmere::SettingsView</name>
    <message>
        <source>Hollowmere Settings</source>
        <translation>Hollowmere-Einstellungen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Ignored Apps</source>
        <translation>Ignorierte Anwendungen</translation>
    </message>
    <message>
        <source>Storage</source>
        <translation>Speicher</translation>
    </message>
</context>
<context>
    <name>hollowmere::SingleInstance</name>
    <message>
        <source>%1 belongs to another user</source>
        <translation>%1 gehört einem anderen Benutzer</translation>
    </message>
    <message>
        <source>%1 is open to other users</source>
        <translation>%1 ist für andere Benutzer zugänglich</translation>
    </message>
    <message>
        <source>no private folder for the single-instance lock</source>
        <translation>kein privater Ordner für die Sperre gegen einen zweiten Start</translation>
    </message>
    <message>
        <source>cannot lock %1</source>
        <translation>%1 kann nicht gesperrt werden</translation>
    </message>
    <message>
        <source>Hollowmere is already running but does not answer</source>
        <translation>Hollowmere läuft bereits, antwortet aber nicht</translation>
    </message>
    <message>
        <source>cannot listen on %1: %2</source>
        <translation>%1 kann nicht abgehört werden: %2</translation>
    </message>
    <message>
        <source>Hollowmere is running but does not answer</source>
        <translation>Hollowmere läuft, antwortet aber nicht</translation>
    </message>
</context>
<context>
    <name>hollowmere::SizeControl</name>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Unit</source>
        <translation>Einheit</translation>
    </message>
</context>
<context>
    <name>hollowmere::StorageTab</name>
    <message>
        <source>everything not used for %1</source>
        <translation>alles, was seit %1 nicht verwendet wurde</translation>
    </message>
    <message>
        <source>everything larger than %1 %2</source>
        <translation>alles, was größer als %1 %2 ist</translation>
    </message>
    <message>
        <source>the whole cache</source>
        <translation>alles</translation>
    </message>
    <message numerus="yes">
        <source>days</source>
        <comment>after the number of days</comment>
        <translation>
            <numerusform>Tag</numerusform>
            <numerusform>Tage</numerusform>
        </translation>
    </message>
    <message>
        <source>Clear Now</source>
        <translation>Jetzt entfernen</translation>
    </message>
    <message>
        <source>Clear Cache…</source>
        <translation>Cache leeren …</translation>
    </message>
    <message>
        <source>Limit history size</source>
        <translation>Größe des Verlaufs begrenzen</translation>
    </message>
    <message>
        <source>Maximum</source>
        <translation>Höchstens</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>Delete old entries</source>
        <translation>Alte Einträge löschen</translation>
    </message>
    <message>
        <source>Keep for</source>
        <translation>Aufbewahren für</translation>
    </message>
    <message>
        <source>History is unlimited unless you set a limit. When over the limit, the oldest entries are removed first.</source>
        <translation>Der Verlauf ist unbegrenzt, solange Sie keine Grenze setzen. Wird die Grenze überschritten, werden die ältesten Einträge zuerst entfernt.</translation>
    </message>
    <message>
        <source>Cache: copied files and images</source>
        <translation>Cache: kopierte Dateien und Bilder</translation>
    </message>
    <message>
        <source>In the cache</source>
        <translation>Im Cache</translation>
    </message>
    <message>
        <source>Keep a copy of copied files</source>
        <translation>Eine Kopie kopierter Dateien aufbewahren</translation>
    </message>
    <message>
        <source>Do not copy files or folders larger than</source>
        <translation>Dateien oder Ordner nicht kopieren, wenn größer als</translation>
    </message>
    <message>
        <source>A kept copy still pastes after the original is moved or deleted. Bigger files keep only their path.</source>
        <translation>Eine aufbewahrte Kopie lässt sich auch einfügen, wenn das Original verschoben oder gelöscht wurde. Von größeren Dateien wird nur der Pfad aufbewahrt.</translation>
    </message>
    <message>
        <source>Clear older than</source>
        <translation>Entfernen, was älter ist als</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Bilder</translation>
    </message>
    <message>
        <source>Automatically</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>Clears whatever passes this age, after every copy and at launch</source>
        <translation>Entfernt alles, was dieses Alter überschreitet, nach jedem Kopieren und beim Start</translation>
    </message>
    <message>
        <source>Clear larger than</source>
        <translation>Entfernen, was größer ist als</translation>
    </message>
    <message>
        <source>Clear the whole cache</source>
        <translation>Den ganzen Cache leeren</translation>
    </message>
    <message>
        <source>Clearing keeps every entry. Copied files keep their last path, which you can click to find them. With Images on, images keep a small low-resolution version that still pastes. &quot;Older&quot; means not copied or pasted since.</source>
        <translation>Beim Leeren bleiben alle Einträge erhalten. Kopierte Dateien behalten ihren letzten Pfad, über den Sie sie per Klick wiederfinden. Mit „Bilder“ behalten Bilder eine kleine Version in niedriger Auflösung, die sich weiterhin einfügen lässt. „Älter“ heißt: seitdem weder kopiert noch eingefügt.</translation>
    </message>
    <message>
        <source>Currently stored</source>
        <translation>Derzeit gespeichert</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Im Dateimanager anzeigen</translation>
    </message>
    <message>
        <source>Clear History…</source>
        <translation>Verlauf leeren …</translation>
    </message>
    <message>
        <source>Files %1 · Images %2</source>
        <translation>Dateien %1 · Bilder %2</translation>
    </message>
    <message numerus="yes">
        <source>%1 entries · %2</source>
        <translation>
            <numerusform>%1 Eintrag · %2</numerusform>
            <numerusform>%1 Einträge · %2</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>hollowmere::TrayController</name>
    <message>
        <source>Open Hollowmere</source>
        <translation>Hollowmere öffnen</translation>
    </message>
    <message>
        <source>Cancel Step Paste (%1 left)</source>
        <translation>Schrittweises Einfügen abbrechen (noch %1)</translation>
    </message>
    <message>
        <source>Pinned</source>
        <translation>Angeheftet</translation>
    </message>
    <message>
        <source>Pasting Unavailable…</source>
        <translation>Einfügen nicht verfügbar …</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Clear History…</source>
        <translation>Verlauf leeren …</translation>
    </message>
    <message>
        <source>Quit Hollowmere</source>
        <translation>Hollowmere beenden</translation>
    </message>
    <message>
        <source>Step paste: %1 left — press %2</source>
        <translation>Schrittweise einfügen: noch %1 – %2 drücken</translation>
    </message>
</context>
<context>
    <name>hollowmere::WaylandGlobalShortcut</name>
    <message>
        <source>Open Hollowmere</source>
        <translation>Hollowmere öffnen</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Hollowmere is not running; start it with %1</source>
        <translation>Hollowmere läuft nicht; starten Sie es mit %1</translation>
    </message>
    <message>
        <source>the desktop services cannot be reached</source>
        <translation>die Dienste des Desktops sind nicht erreichbar</translation>
    </message>
</context>
</TS>
