/*
 * Supplies the text of the help table and the about box. The rows live in one constant array that
 * helpContentsRows hands out as a shared list; helpRowMatches filters a row against what the user
 * typed, and helpCellText turns a cell's light markup into a plain and an HTML form. aboutBoxLines
 * stands apart from the table and builds its lines from the build details passed in. Apart from
 * the row list, which is built once, nothing here keeps state, so the functions can be called in
 * any order.
 */
#include "mainwindow/HelpContents.h"

namespace mainwindow {

namespace {

// Each row gives section, interaction and action, in that order. The section name is repeated on
// every row because a row is matched on its own, without looking at its neighbours. Cells are
// UTF-8, which the arrows, ellipses and long dashes rely on. A pair of backticks marks code and a
// pair of double asterisks marks bold, as helpCellText reads them; angle brackets are written
// plainly, since that function escapes them. The order here is the order of the list callers
// receive, so a new row belongs beside the others of its section.
const HelpRow kRows[] = {
    // Navigation
    {"Navigation", "Right mouse button drag", "Pan the view under the pointer: sections, plan map, grids and plots follow the drag."},
    {"Navigation", "Ctrl + mouse wheel (default)", "Zoom in or out about the pointer. Application Settings decide whether Ctrl is needed and which wheel direction zooms in."},
    {"Navigation", "Shift + left mouse drag", "Draw a box and zoom to it when the button is released."},
    {"Navigation", "Ctrl + left mouse drag", "Select the nodes or samples inside the box you draw."},
    {"Navigation", "F1 or Help → Contents", "Open the Help Contents."},
    {"Navigation", "Help Contents: hover a cell / drag a column-header divider", "Hover any cell to read its full contents in a tooltip. Drag the dividers in the header to resize Section, Interaction and Action independently; scroll horizontally if the columns exceed the window width."},
    {"Navigation", "Menu-bar left/right panel buttons (left of Clipboard)", "Show or hide the left and right tool sidebars of the main window."},
    {"Navigation", "Dockable-view title menu and panel buttons", "The menu button of a dock area lists the Map and Grid views, the docks that share the area and the sidebar toggles of the current dock."},
    {"Navigation", "Undocked views", "The Map and Grid views float in their own windows; close one to hide it and reopen it from the View menu at the same place."},
    {"Navigation", "Floating-view menu bar", "A floating view keeps its own title-bar buttons for its tool panels and for closing it."},
    {"Navigation", "Floating-view **Drag to dock** grip", "Pin a tool panel beside the workspace with its pin button, or let it slide out from its side-bar tab again."},
    {"Navigation", "Navigation left/right buttons", "Step the visible section window left or right along the line by most of its width."},
    {"Navigation", "Navigation top button", "Move the section view back up to the top of the data."},
    {"Navigation", "Menu-bar Line selector (after Help)", "Choose the line shown in the section, profile and line plot views."},
    {"Navigation", "Navigation zoom in button", "Zoom in by reducing the current visible window by about 25%."},
    {"Navigation", "Navigation zoom out button", "Zoom out by expanding the current visible window by about 25%."},
    {"Navigation", "F2 or View → Fit All Sections", "Fit all visible sections to their combined data extents."},
    {"Navigation", "Status-bar zoom out / zoom in / fit buttons", "Shown after the left-edge panel toggles in the main window, Tilvane and plan map status bars. They run the same zoom out, zoom in and fit/reset view actions as the Navigation panel."},
    {"Navigation", "F3 or View → Previous Line", "Show the previous line in the current line order."},
    {"Navigation", "F4 or View → Next Line", "Show the next line in the current line order."},
    {"Navigation", "Standalone Tilvane: F2 or View > Reset view", "Fit the grid view to the extent of the loaded grids."},
    {"Navigation", "Standalone Tilvane: F5 or View > Refresh", "Redraw the grids from their files and current display settings."},
    {"Navigation", "Standalone Tilvane: F3 / F4, View > Previous Grid / Next Grid", "Step through the loaded grids one at a time."},
    {"Navigation", "F6 / F7 or View → Prior / Next Project", "Switch to the previous or next subproject of the parent project."},
    {"Navigation", "Project → Manage subprojects... → Set Child Projects to Parent Settings...", "Copy the parent project's settings into the chosen child projects."},
    {"Navigation", "Page left/right buttons", "Move the section view by one full page of stations."},
    {"Navigation", "CR button", "Show the project's coordinate reference and choose another one."},
    {"Navigation", "Map / embedded Grid Navigation > Update profile on hover", "When ticked, hovering the map moves the profile, line plot and station panels to the nearest line and station."},
    // Measurement
    {"Measurement", "Middle button hold (Section, Plan Map, Tilvane, Line context map, Quorrel XY PLOT / MAP)", "Hold the middle button and move to measure from the press point; release to finish."},
    {"Measurement", "Short middle click or immediate middle drag", "A short click picks or pans instead of measuring."},
    {"Measurement", "Measurement distance and rings", "The distance is shown along the measuring line with range rings at round distances."},
    {"Measurement", "Plan Map, Tilvane, Line context map and Quorrel MAP measurement: Az", "The azimuth of the measuring line in degrees clockwise from grid north."},
    {"Measurement", "Section and Quorrel XY PLOT measurement angle", "The angle of the measuring line from the horizontal, with vertical exaggeration removed."},
    {"Measurement", "Measurement in Quorrel XY PLOT", "Measures in the units of the plotted axes."},
    {"Measurement", "Mouse wheel while measuring", "Zoom without losing the measurement in progress."},
    // Line context map
    {"Line context map", "Mouse wheel (honours the wheel-zoom preferences)", "Zoom the line context map about the pointer."},
    {"Line context map", "Left drag or right drag", "Pan the line context map."},
    {"Line context map", "Double click", "Fit the map to the current line."},
    {"Line context map", "Alt + click", "Pick the drilling collar or feature under the pointer."},
    {"Line context map", "Middle button hold", "Measure a distance and azimuth on the map."},
    // Digitising
    {"Digitising", "Left click (Edit mode)", "Add a node to the active surface at the pointer."},
    {"Digitising", "Double click on a node (Edit mode)", "Select the node and show its properties."},
    {"Digitising", "Left drag on a node (Edit mode)", "Move the node; the surface is redrawn as you drag."},
    {"Digitising", "Left drag after creating a new node (Edit mode)", "Place the new node exactly before releasing the button."},
    {"Digitising", "Right click on a node (Edit mode)", "Delete the node under the pointer."},
    {"Digitising", "Middle click on a section", "Pick the station under the pointer without adding a node."},
    {"Digitising", "Delete key (Edit mode)", "Delete the selected nodes."},
    {"Digitising", "Delete node button", "Delete the selected nodes of the active surface."},
    {"Digitising", "Convert interpolated to manual button", "Turn the selected interpolated nodes into manual nodes you can edit."},
    {"Digitising", "Ctrl + Z / Undo button", "Undo the last digitising edit."},
    {"Digitising", "Ctrl + Y or Ctrl + Shift + Z / Redo button", "Redo the digitising edit you undid last."},
    {"Digitising", "Processing → Update Digitising…", "Recompute digitised stations from a CSV file and rewrite the surfaces."},
    // Histogram
    {"Histogram", "Left mouse drag in histogram", "Set the colour range to the part of the histogram you drag over."},
    {"Histogram", "Right mouse drag in histogram", "Pan the histogram view."},
    {"Histogram", "Drag min/max range handles", "Adjust the lower or upper end of the colour range."},
    // Annotations
    {"Annotations", "Edit Label, Kind or Desc", "Change the text of the selected annotation; it is saved when you leave the field."},
    {"Annotations", "Link picks across sections", "Give picks on several sections the same label to join them into one feature."},
    {"Annotations", "Choose Recent below Properties", "Reuse a recent label, kind and description for the next annotation."},
    {"Annotations", "Turn annotation Edit mode off or close Tessaron", "Pending annotation edits are committed; if that fails the window stays open."},
    // Plan Map
    {"Plan Map", "Right mouse button drag on map", "Pan the plan map."},
    {"Plan Map", "Ctrl + mouse wheel on map (default)", "Zoom the plan map about the pointer."},
    {"Plan Map", "Shift + left mouse drag on map", "Zoom the plan map to the box you draw."},
    {"Plan Map", "Left double click on map", "Open the line and station nearest to the click in the section and profile views."},
    {"Plan Map", "Plan map zoom in/out buttons", "Zoom the plan map in or out about its centre."},
    {"Plan Map", "Plan map reset button", "Fit the plan map to the survey."},
    {"Plan Map", "Data display checkbox", "Show or hide the coloured data samples over the basemap."},
    {"Plan Map", "Value source radio buttons (Core / Digitised surface / Auxiliary / Tau)", "Choose what the plan map colours: core CDI values, a digitised surface, an auxiliary channel or Tau."},
    {"Plan Map", "Value field combo (RL/Depth/Log resistivity/Conductance)", "Choose which value of the source is mapped."},
    {"Plan Map", "Auxiliary channel combo", "Choose the auxiliary channel mapped when the source is Auxiliary."},
    {"Plan Map", "Footprint Width/Height fields", "Set the size of each sample's footprint in map units."},
    {"Plan Map", "Footprint Rotation spinbox", "Rotate the sample footprints in degrees."},
    {"Plan Map", "Footprint -45 / +45 / Reset buttons", "Turn the footprints by 45 degrees either way, or back to 0."},
    {"Plan Map", "Export plan map to CSV button", "Write the mapped samples with their coordinates to a CSV file."},
    // Quorrel
    {"Quorrel", "XY PLOT / MAP: right mouse drag, wheel zoom", "Pan with the right button and zoom with the wheel, as in Tessaron's views."},
    {"Quorrel", "XY PLOT / MAP > Overlays", "Add GIS files as overlays on the plot or map."},
    {"Quorrel", "XY PLOT > 1:1 map ratio", "Keep equal scales on both axes so distances are true."},
    {"Quorrel", "MAP > Overlays > Grid", "Draw a coordinate grid over the map."},
    {"Quorrel", "Open/drop GIS files with data already loaded", "The files are added as overlays instead of replacing the data."},
    // Drilling
    {"Drilling", "Project > Drilling... or a view's Drilling > Setup", "Open the drilling setup to load collars, surveys and logs."},
    {"Drilling", "Drilling > Show drilling", "Show or hide drill holes in the view."},
    {"Drilling", "Drilling > Hole ID labels / Label angle (sections)", "Label holes on sections and choose the label angle."},
    {"Drilling", "Drilling > Hole ID labels / Label azimuth (plan views)", "Label holes on plan views and choose the label direction."},
    {"Drilling", "Alt + click a drilling collar or section trace/log", "Show the details of the hole under the pointer."},
    // Profile
    {"Profile", "Right mouse drag in profile plot", "Pan the profile plot."},
    {"Profile", "Ctrl + mouse wheel in profile plot (default)", "Zoom the profile plot about the pointer."},
    {"Profile", "Mouse move/click in profile plot", "Move the linked cursor to the station under the pointer; a click selects that station."},
    {"Profile", "Mouse move/click in LCM", "Move the linked cursor from the line context map; a click selects the nearest station."},
    {"Profile", "LCM tools", "Choose the basemap, tiles and overlays of the line context map."},
    {"Profile", "Click legend item", "Show or hide that channel in the profile plot."},
    {"Profile", "Profile zoom in/out buttons", "Zoom the profile plot in or out about its centre."},
    {"Profile", "Profile reset button", "Fit the profile plot to the data."},
    {"Profile", "Auto station / Auto RL checkboxes", "Let the axes follow the data, or keep the ranges you set."},
    {"Profile", "Station/RL min/max spin boxes", "Set the axis ranges of the profile plot."},
    {"Profile", "First/Last channel combos", "Limit the plotted TEM channels to a range of windows."},
    {"Profile", "TEM component checkboxes", "Choose which TEM components are plotted."},
    {"Profile", "TEM component style combos", "Choose the line style of each TEM component."},
    {"Profile", "Decay plot hover", "Read the time and amplitude of the decay under the pointer."},
    // Import (GUI)
    {"Import (GUI)", "Project → New…", "Create a new project folder by importing survey data."},
    {"Import (GUI)", "Project → Import…", "Import more survey data into the current project."},
    {"Import (GUI)", "Data file Browse…", "Choose the survey data file to import."},
    {"Import (GUI)", "Header file Browse…", "Choose the definition or header file that describes the data columns."},
    {"Import (GUI)", "Delimiter/Header selectors", "Tell the import how columns are separated and which row holds the names."},
    {"Import (GUI)", "Whitespace data", "Treat any run of spaces or tabs as one column separator."},
    {"Import (GUI)", "Input > Line summary (Geosoft GDB)", "List the lines of a Geosoft database before importing."},
    {"Import (GUI)", "Load Config...", "Fill the import settings from a saved configuration file."},
    {"Import (GUI)", "Save Config...", "Save the current import settings for later imports."},
    {"Import (GUI)", "Required field mapping combos", "Match the line, station, easting, northing and elevation fields to data columns."},
    {"Import (GUI)", "Line matching (Exact / Numeric)", "Match lines by their exact names or by their numbers."},
    {"Import (GUI)", "Line field `Int` checkbox", "Read line names as whole numbers, so 100 and 100.0 are the same line."},
    {"Import (GUI)", "+ Component / remove component", "Add or remove a TEM component column group."},
    {"Import (GUI)", "+ Auxiliary / Remove", "Add or remove an auxiliary channel to import."},
    {"Import (GUI)", "Output folder Browse…", "Choose the project folder the import writes to."},
    {"Import (GUI)", "Output folder status text", "Says whether the folder is new, empty or already holds a project."},
    {"Import (GUI)", "Target (Append)", "Add the imported lines to the project and keep the existing ones."},
    {"Import (GUI)", "Target (Update)", "Replace the values of lines that exist and add the new ones."},
    {"Import (GUI)", "Target (Extend)", "Add new stations to lines that exist."},
    {"Import (GUI)", "Append snap (Closest / Forward / Back)", "Choose how appended stations are matched to existing ones."},
    {"Import (GUI)", "Target (Overwrite)", "Replace the project's lines with the imported ones."},
    {"Import (GUI)", "Write CDI/TEM files alongside archive", "Also write plain CDI and TEM files next to the project archive."},
    {"Import (GUI)", "Show detailed progress during import", "Show each step and line of the import as it runs."},
    {"Import (GUI)", "Import Data button", "Start the import with the current settings."},
    {"Import (GUI)", "Import progress dialog Cancel", "Stop the import; the project is left as it was."},
    {"Import (GUI)", "Import complete → Load Now", "Open the imported project right away."},
    // Project packaging and export
    {"Project packaging and export", "Project > Packager...", "Collect the project and its linked files into a portable package."},
    {"Project packaging and export", "Packager > Copy linked files and restart", "Copy files the project links to into the project folder and reopen it."},
    {"Project packaging and export", "Packager > Create portable ZIP archive", "Write the project as a ZIP file that opens on another computer."},
    {"Project packaging and export", "Packager > Include subprojects / Include all files and folders in project", "Choose what else the package takes along."},
    {"Project packaging and export", "Packager archive Cancel", "Stop writing the archive; no partial file is left."},
    {"Project packaging and export", "Export Select Lines > Az / E-W / N-S", "Select lines for export by their direction."},
    // CLI
    {"CLI", "`tessaron`", "Start the window and open the start-up project, or ask for one."},
    {"CLI", "`tessaron [project-folder]`", "Start the window on the given project folder."},
    {"CLI", "`tessaron --help`", "Print the command-line options and exit."},
    {"CLI", "`tessaron --version`", "Print the version and exit."},
    {"CLI", "`tessaron --import-json <file>`", "Import without a window using the settings in the JSON file."},
    {"CLI", "`tessaron --import-run <folder>`", "Import the results of an external processing run into its source project."},
    {"CLI", "`--open-on-import`", "Open the window on the project once the import has finished."},
    {"CLI", "`--source <path>`", "The survey data file to import."},
    {"CLI", "`--output <folder>`", "The project folder to write."},
    {"CLI", "`--update`", "Update lines that exist instead of adding new ones."},
    {"CLI", "`--project <label>`", "The label of the project being written."},
    {"CLI", "`--crs <crs>`", "The coordinate reference of the imported data, such as EPSG:28355."},
    {"CLI", "`--append` / `--overwrite`", "Add to the project, or replace its lines."},
    {"CLI", "`--line-int <bool>`", "Read line names as whole numbers."},
    {"CLI", "`--verbose`", "Print progress messages."},
    {"CLI", "`--verbose2` (`-v2` / `-V2`)", "Print detailed progress messages."},
    {"CLI", "`--perf-overlay`", "Show timing figures over the views."},
    {"CLI", "`--perf-csv <file>`", "Write performance events to a CSV file."},
    // Settings — Application Settings
    {"Settings — Application Settings", "Mouse wheel zoom requires Ctrl", "When ticked, the wheel zooms only with Ctrl held and scrolls otherwise."},
    {"Settings — Application Settings", "Mouse scroll direction while zooming", "Choose whether turning the wheel up zooms in or out."},
    {"Settings — Application Settings", "Colour Lookup Table Directory", "The folder searched for colour lookup tables."},
    {"Settings — Application Settings", "Default LUT", "The colour table sections use until you pick another."},
    {"Settings — Application Settings", "Favourite LUTs", "Colour tables listed first in the colour table menus."},
    {"Settings — Application Settings", "Default surface colour", "The colour of new digitised surfaces."},
    {"Settings — Application Settings", "Geosoft runtime DLL directory", "Where the Geosoft runtime is installed, for reading Geosoft databases and grids."},
    // Settings — Project Settings
    {"Settings — Project Settings", "Coordinate Reference", "The project's coordinate reference, used by maps, exports and the cursor bridge."},
    {"Settings — Project Settings", "View Plan Map On Startup", "Open the Map window when the project opens."},
    {"Settings — Project Settings", "Max section depth (m)", "The deepest part of the sections that is drawn."},
    // Settings — CDI Format
    {"Settings — CDI Format", "Fiducial (FID) column", "The column of CDI files that holds the fiducial, or none."},
    {"Settings — CDI Format", "LINE column", "The column that holds the line number."},
    {"Settings — CDI Format", "STATION column", "The column that holds the station."},
    {"Settings — CDI Format", "EAST column", "The column that holds the easting."},
    {"Settings — CDI Format", "NORTH column", "The column that holds the northing."},
    {"Settings — CDI Format", "RL column", "The column that holds the ground elevation."},
    {"Settings — CDI Format", "DATA column", "The first column of the layer values."},
    {"Settings — CDI Format", "DATA type", "Whether the layer values are conductivity, resistivity or their logarithms."},
    {"Settings — CDI Format", "DATA scalar", "A factor applied to every layer value as it is read."},
    {"Settings — CDI Format", "Sensor height", "The column that holds the sensor height, or none."},
    {"Settings — CDI Format", "Station decimation factor", "Read every n-th station of CDI files."},
    // Settings — Section
    {"Settings — Section", "Theme based", "Take the section background colours from the application theme."},
    {"Settings — Section", "Top colour", "The background colour above the data."},
    {"Settings — Section", "Bottom colour", "The background colour below the data."},
    {"Settings — Section", "Ghost line colour", "The colour of the faint line that marks the previous cursor position."},
    {"Settings — Section", "Keep ghost line during interactions", "Keep the ghost line while you pan or zoom."},
    {"Settings — Section", "Station width adjust", "Widen or narrow the cells drawn for each station."},
    {"Settings — Section", "Section Display data type", "Show sections as conductivity, resistivity or their logarithms."},
    // Settings — Plan Map
    {"Settings — Plan Map", "Basemap sampling stride", "Draw every n-th station of the flight paths on the basemap."},
    // Settings — Digitising
    {"Settings — Digitising", "Edit on Startup", "Start with digitising Edit mode on when a project opens."},
};

}  // namespace

// Returns a reference to a single list that lives until the process ends, so a caller may keep the
// reference or pointers to its rows. Nothing changes the list after it is built, which lets
// several readers use it at once.
const QList<HelpRow>& helpContentsRows()
{
    // Built on the first call, and the language makes that initialisation thread-safe. Taking both
    // ends from the array means the row count follows the table by itself: adding or deleting a
    // row needs no other change here.
    static const QList<HelpRow> rows(std::begin(kRows), std::end(kRows));
    return rows;
}

// Reads the cell once from left to right and builds both forms side by side, so they carry the
// same text and differ only in tags and escapes. For a cell holding --update between backticks,
// the opening mark is at 0 and the closing one at 9; the 8 characters between them go to the plain
// form as they are and to the HTML form inside a code element, and reading resumes at 10, the end.
// An empty cell skips the loop and gives two empty strings.
HelpCellText helpCellText(const QString& marked)
{
    HelpCellText out;
    qsizetype i = 0;
    // Every pass moves the index forward, either past a closed span or by one character, so the
    // loop ends for any input, however its marks are paired.
    while (i < marked.size()) {
        // The backtick is tested first, so at any position at most one of the two flags is set and
        // the choice of mark below is never ambiguous.
        const bool code = marked.at(i) == QLatin1Char('`');
        // A span needs two asterisks in a row; a single one is ordinary text. At the last
        // character mid returns just that one character, so the comparison fails there without
        // reading past the end.
        const bool bold = !code && marked.mid(i, 2) == QLatin1String("**");
        if (code || bold) {
            const QString mark = code ? QStringLiteral("`") : QStringLiteral("**");
            // The search starts behind the opening mark so that the mark cannot find itself. The
            // closing mark must be of the same kind as the opening one: a backtick inside a bold
            // span does not end it, nor do asterisks end a code span.
            const qsizetype close = marked.indexOf(mark, i + mark.size());
            // One comparison rejects two cases. A mark that is never closed gives -1, and an empty
            // pair gives a position equal to the start of the inner text. Both fall through to the
            // literal branch below, so the reader sees the characters that were typed. Two
            // backticks with nothing between them and nothing after them therefore come out as two
            // backticks, not as an empty code element.
            if (close > i + mark.size()) {
                // The length is the gap between the two marks. In the row about the grip of a
                // floating view, the opening asterisks are at 14 and the closing ones at 28, so 12
                // characters are taken from position 16. The inner text is not scanned again, so
                // marks of the other kind inside it stay literal and spans do not nest.
                const QString inner = marked.mid(i + mark.size(), close - i - mark.size());
                out.plain += inner;
                // The inner text is escaped before it goes into the template: escaping afterwards
                // would destroy the element's own tags, and leaving it out would let placeholders
                // in angle brackets, as in the command-line rows, be taken for tags. There is only
                // one arg call, so a percent sign with a digit in the cell text is not replaced.
                out.html += (code ? QStringLiteral("<code>%1</code>") : QStringLiteral("<b>%1</b>")).arg(inner.toHtmlEscaped());
                // Continues behind the closing mark; stopping on it would let it open a new span
                // with the next mark in the cell.
                i = close + mark.size();
                continue;
            }
        }
        // Ordinary text is copied character by character. Escaping works on single characters, so
        // doing it piecemeal gives the same HTML as escaping the whole run at once. A character
        // outside the basic plane is copied as its two halves in turn, which neither form alters,
        // so the pair is whole again in the output.
        out.plain += marked.at(i);
        out.html += QString(marked.at(i)).toHtmlEscaped();
        // Moves one character even when a double asterisk was found without its partner. The
        // second asterisk is then looked at afresh, and can itself begin a pair with a third.
        ++i;
    }
    return out;
}

// A row is kept when a single cell contains the whole search text. The text is not split into
// words, so two words must stand next to each other in one cell, and a phrase cannot run from one
// cell into the next. The raw cells are searched, marks included, so typing a backtick finds the
// rows with code spans.
bool helpRowMatches(const HelpRow& row, const QString& search)
{
    const QString text = search.trimmed();
    // A blank search, including one of spaces alone, keeps every row, so clearing the search field
    // brings the full table back.
    if (text.isEmpty())
        return true;
    // The section cell takes part as well, so typing the name of a section lists all its rows even
    // where the name is absent from their other two cells.
    for (const char* cell : {row.section, row.interaction, row.action}) {
        // The cells must be decoded as UTF-8 before comparing, or a typed arrow or ellipsis would
        // not match the one in the table. Case is ignored, so f2 finds the rows that mention F2.
        if (QString::fromUtf8(cell).contains(text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

namespace {

// Decides whether a build detail is worth a line in the about box. Empty text, blanks and the word
// unknown in any case all count as absent, with surrounding spaces ignored for the test only: the
// callers below go on to show the value as it was passed.
bool present(const QString& value)
{
    return !value.trimmed().isEmpty() && value.trimmed().compare(QLatin1String("unknown"), Qt::CaseInsensitive) != 0;
}

}  // namespace

// Gives the lines in a fixed order: heading, description, then commit, tag and build time where
// they are present, so the list has from two to five entries. With commit abc, tag ABC and a blank
// build time, the tag is dropped as a repeat of the commit and three lines remain. Every value
// passed in is HTML-escaped, since the heading carries markup and the lines are meant to be shown
// as rich text.
QStringList aboutBoxLines(const QString& fullVersion, const QString& commit, const QString& tag,
                          const QString& buildTime)
{
    QStringList lines = {QStringLiteral("<b>Tessaron %1</b>").arg(fullVersion.toHtmlEscaped()),
                         QStringLiteral("Time-domain EM survey viewing and processing. \u00a9 Vantrel.")};
    if (present(commit))
        lines.append(QStringLiteral("Commit %1").arg(commit.toHtmlEscaped()));
    // The tag gets a line of its own only when it adds something to the commit line. Case is
    // ignored in the comparison, so the same hash in capitals still counts as a repeat. Without a
    // usable commit the tag is shown whenever it is present, and it carries no label, unlike the
    // commit and the build time.
    if (present(tag) && (!present(commit) || tag.compare(commit, Qt::CaseInsensitive) != 0))
        lines.append(tag.toHtmlEscaped());
    // The build time is shown as the text it was passed as; it is not parsed, so any format will
    // do.
    if (present(buildTime))
        lines.append(QStringLiteral("Built %1").arg(buildTime.toHtmlEscaped()));
    return lines;
}

}  // namespace mainwindow
