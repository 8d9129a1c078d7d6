/*
 * Serves the web page that shows a printer's defaults and takes changes to them. Serve checks the
 * authorization, handles a posted form and then draws the page, with the outcome in a banner above
 * it. Save checks the whole form before it sets anything, so either all the changes reach the
 * printer or none do. Serve and Save share one copy of the driver data, which is read again after
 * a save so that the page shows what the printer really holds.
 */
#include "web/PrinterDefaultsPage.h"

#include <cstring>

#include "driver/ModelCatalog.h"
#include "base/StateSaving.h"
#include "jobs/VendorAttributeCheck.h"

namespace {

// One choice of a radio row: the keyword travels in the form, the label is what the user reads,
// and the value is PAPPL's bit.
struct Keyword {
    const char* keyword;
    const char* label;
    unsigned value;
};

// Only these modes can be chosen here. When the current default is another one, no button is
// checked, the browser then sends no print-color-mode, and Save leaves the default as it is.
const Keyword kColourModes[] = {
    {"auto", "Automatic", PAPPL_COLOR_MODE_AUTO},
    {"color", "Colour", PAPPL_COLOR_MODE_COLOR},
    {"monochrome", "Black and white", PAPPL_COLOR_MODE_MONOCHROME},
};

const Keyword kSides[] = {
    {"one-sided", "One side", PAPPL_SIDES_ONE_SIDED},
    {"two-sided-long-edge", "Both sides", PAPPL_SIDES_TWO_SIDED_LONG_EDGE},
    {"two-sided-short-edge", "Both sides, back turned", PAPPL_SIDES_TWO_SIDED_SHORT_EDGE},
};

// The end is exclusive. A null keyword ends the loop before the first comparison and gives
// nullptr, as an unknown one does.
const Keyword* FindKeyword(const Keyword* begin, const Keyword* end, const char* keyword)
{
    for (const Keyword* k = begin; keyword != nullptr && k != end; ++k) {
        if (strcmp(k->keyword, keyword) == 0) {
            return k;
        }
    }
    return nullptr;
}

// Copies the fields, so the result does not depend on the CUPS array. If a name comes twice, its
// last value counts. Fields that are not options stay in the map and do no harm, since Save looks
// up only the names it knows.
std::map<std::string, std::string> FormValues(int count, cups_option_t* form)
{
    std::map<std::string, std::string> values;
    for (int i = 0; i < count; ++i) {
        values[form[i].name] = form[i].value;
    }
    return values;
}

std::string CurrentDefault(pappl_printer_t* printer, const VendorOption& option)
{
    ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
    // Starts empty so that a missing attribute can be told from one with a value; in that case the
    // option's own default is shown.
    char value[1024] = "";
    ippAttributeString(ippFindAttribute(attrs, (option.Name() + "-default").c_str(), IPP_TAG_ZERO), value,
                       sizeof value);
    ippDelete(attrs);
    return value[0] != '\0' ? value : option.DefaultValue();
}

// Labels, and messages that repeat what the form sent, go through here, so that a "<" in them
// shows as text and does not become markup.
void Escaped(pappl_client_t* client, const std::string& text)
{
    papplClientHTMLEscape(client, text.c_str(), text.size());
}

// The card in the client's language, or else in English.
std::string CardLabel(pappl_client_t* client, pappl_printer_t* printer, const char* mediaName)
{
    const std::string key = std::string("media.") + mediaName;
    const std::string label = papplClientGetLocString(client, key.c_str());
    const char* driverName = papplPrinterGetDriverName(printer);
    const ModelDriver* driver = driverName != nullptr ? ModelCatalog::Find(driverName) : nullptr;
    // The lookup gives the key itself back when there is no translation, so a label equal to the
    // key means none was found. The catalogue's label is then used, or the bare key when the
    // driver is not in the catalogue.
    return label != key || driver == nullptr ? label : ModelCatalog::CardLabel(*driver);
}

// Leaves the cell and the row open: the caller writes the content and then has to close both.
void RowStart(pappl_client_t* client, const std::string& label)
{
    papplClientHTMLPuts(client, "              <tr><th>");
    Escaped(client, label);
    papplClientHTMLPuts(client, ":</th><td>");
}

void KeywordRadios(pappl_client_t* client, const char* name, const Keyword* begin, const Keyword* end,
                   unsigned supported, unsigned current)
{
    for (const Keyword* k = begin; k != end; ++k) {
        // Choices the driver lacks are not shown. If it supports automatic and colour only, two of
        // the three colour buttons appear.
        if ((supported & k->value) != 0) {
            papplClientHTMLPrintf(client, "<label><input type=\"radio\" name=\"%s\" value=\"%s\"%s> %s</label> ", name,
                                  k->keyword, k->value == current ? " checked" : "", k->label);
        }
    }
}

void OptionSelect(pappl_client_t* client, const VendorOption& option, const std::string& current)
{
    // The field is named after the option, the same name by which Save and Problems find the value
    // again.
    papplClientHTMLPrintf(client, "<select name=\"%s\">", option.Name().c_str());
    for (const std::string& value : option.Values()) {
        // If the current value is none of the option's values, nothing is marked as selected; the
        // browser then shows the first entry and sends it with the form.
        papplClientHTMLPrintf(client, "<option value=\"%s\"%s>", value.c_str(), value == current ? " selected" : "");
        Escaped(client, option.LabelOf(value));
        papplClientHTMLPuts(client, "</option>");
    }
    papplClientHTMLPuts(client, "</select>");
}

// Saves a checked form; the banner's text.
std::vector<std::string> Save(pappl_printer_t* printer, pappl_pr_driver_data_t* data,
                              const std::map<std::string, std::string>& form)
{
    const std::vector<VendorOption>& options = VendorAttributeCheck::OptionsOf(printer);
    // Problems are gathered, not returned at the first one, so the user sees all of them at once.
    std::vector<std::string> problems = PrinterDefaultsPage::Problems(options, form);
    auto colour = form.find("print-color-mode");
    if (colour != form.end()) {
        const Keyword* mode = FindKeyword(std::begin(kColourModes), std::end(kColourModes), colour->second.c_str());
        // The form can hold anything, whatever buttons were shown, so the mode is checked against
        // the table and against what the driver supports.
        if (mode == nullptr || (data->color_supported & mode->value) == 0) {
            problems.push_back("Colour mode: " + colour->second + " is not one of its values.");
        } else {
            // Changes only the caller's copy. A later problem can still stop the save, and the
            // printer then keeps its old mode.
            data->color_default = static_cast<pappl_color_mode_t>(mode->value);
        }
    }
    auto sides = form.find("sides");
    // The field is missing when the page had no Sides row or no button was checked; the default
    // then stays.
    if (sides != form.end()) {
        const Keyword* side = FindKeyword(std::begin(kSides), std::end(kSides), sides->second.c_str());
        if (side == nullptr || (data->sides_supported & side->value) == 0) {
            problems.push_back("Sides: " + sides->second + " is not one of its values.");
        } else {
            data->sides_default = static_cast<pappl_sides_t>(side->value);
        }
    }
    // One wrong value stops everything: with a good colour mode and bad sides, the colour mode is
    // not saved either.
    if (!problems.empty()) {
        problems.insert(problems.begin(), "Nothing was saved.");
        return problems;
    }
    int count = 0;
    cups_option_t* vendor = nullptr;
    for (const VendorOption& option : options) {
        // Only options the form named are passed on; each value has passed Problems by now.
        auto value = form.find(option.Name());
        if (value != form.end()) {
            count = cupsAddOption(option.Name().c_str(), value->second.c_str(), count, &vendor);
        }
    }
    // Colour mode, sides and vendor options go to the printer in a single call. The list made by
    // cupsAddOption is freed right after, whatever the result.
    const bool saved = papplPrinterSetDriverDefaults(printer, data, count, vendor);
    cupsFreeOptions(count, vendor);
    if (!saved) {
        return {"The printer refused these defaults."};
    }
    // The printer has already taken the defaults here. The result of SaveNow only picks the
    // message and does not undo them.
    return {StateSaving::SaveNow() ? "Changes saved." : StateSaving::kNotSaved};
}

}  // namespace

// Needs neither a client nor a printer, only the options and the values. An option missing from
// the form is no problem; one is reported when ChoiceFor finds no choice for the value sent. The
// messages follow the order of the options.
std::vector<std::string> PrinterDefaultsPage::Problems(const std::vector<VendorOption>& options,
                                                       const std::map<std::string, std::string>& form)
{
    std::vector<std::string> problems;
    for (const VendorOption& option : options) {
        auto value = form.find(option.Name());
        if (value != form.end() && option.ChoiceFor(value->second).empty()) {
            problems.push_back(option.Label() + ": " + value->second + " is not one of its values.");
        }
    }
    return problems;
}

bool PrinterDefaultsPage::Serve(pappl_client_t* client, void* data)
{
    auto* printer = static_cast<pappl_printer_t*>(data);
    // When this fails, PAPPL has already answered the client, so nothing more may be written. The
    // request still counts as handled, hence true.
    if (!papplClientHTMLAuthorize(client)) {
        return true;
    }
    pappl_pr_driver_data_t driver;
    papplPrinterGetDriverData(printer, &driver);

    std::vector<std::string> banner;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        cups_option_t* form = nullptr;
        const int count = papplClientGetForm(client, &form);
        // No fields at all means that the form could not be read; this is told apart from a form
        // that was read but does not pass PAPPL's check.
        if (count == 0) {
            banner = {"Invalid form data."};
        } else if (!papplClientIsValidForm(client, count, form)) {
            banner = {"Invalid form submission."};
        } else {
            banner = Save(printer, &driver, FormValues(count, form));
            // Save may have changed the copy even when it refused the form. Reading it again keeps
            // refused values off the page.
            papplPrinterGetDriverData(printer, &driver);
        }
        cupsFreeOptions(count, form);
    }

    papplClientHTMLPrinterHeader(client, printer, "Printing Defaults", 0, nullptr, nullptr);
    if (!banner.empty()) {
        papplClientHTMLPuts(client, "<div class=\"banner\">");
        for (size_t i = 0; i < banner.size(); ++i) {
            papplClientHTMLPuts(client, i == 0 ? "" : "<br>");
            Escaped(client, banner[i]);
        }
        papplClientHTMLPuts(client, "</div>\n");
    }
    // Also writes the hidden session field that papplClientIsValidForm looks for when the form
    // comes back; without it each save would be refused.
    papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    papplClientHTMLPuts(client, "          <table class=\"form\">\n            <tbody>\n");

    char mediaPath[1024];
    papplPrinterGetPath(printer, "media", mediaPath, sizeof mediaPath);
    RowStart(client, "Card");
    Escaped(client, CardLabel(client, printer, driver.media_default.size_name));
    papplClientHTMLPrintf(client, " <a class=\"btn\" href=\"%s\">Configure Media</a></td></tr>\n", mediaPath);

    RowStart(client, "Colour mode");
    KeywordRadios(client, "print-color-mode", std::begin(kColourModes), std::end(kColourModes), driver.color_supported,
                  driver.color_default);
    papplClientHTMLPuts(client, "</td></tr>\n");
    // The row is left out only when one-sided is all the printer supports, as there would be
    // nothing to choose.
    if (driver.sides_supported != PAPPL_SIDES_ONE_SIDED) {
        RowStart(client, "Sides");
        KeywordRadios(client, "sides", std::begin(kSides), std::end(kSides), driver.sides_supported,
                      driver.sides_default);
        papplClientHTMLPuts(client, "</td></tr>\n");
    }
    RowStart(client, "Resolution");
    // Shown for information only: there is no field for it, and Save does not change it.
    papplClientHTMLPrintf(client, "%d dpi</td></tr>\n", driver.x_default);

    std::string group;
    for (const VendorOption& option : VendorAttributeCheck::OptionsOf(printer)) {
        // A heading is written whenever the group differs from the one before, so options of a
        // group have to be next to each other: A, A, B gives two headings, but A, B, A gives
        // three. Options without a group at the start get no heading.
        if (option.Group() != group) {
            group = option.Group();
            papplClientHTMLPuts(client,
                                "              <tr><th colspan=\"2\" style=\"text-align: left; padding-top: 1em;\">");
            Escaped(client, group);
            papplClientHTMLPuts(client, "</th></tr>\n");
        }
        RowStart(client, option.Label());
        // Read from the printer for each option, so after a save the list shows the value the
        // printer now has.
        OptionSelect(client, option, CurrentDefault(printer, option));
        papplClientHTMLPuts(client, "</td></tr>\n");
    }
    papplClientHTMLPuts(client,
                        "              <tr><th></th><td><input type=\"submit\" value=\"Save Changes\"></td></tr>\n"
                        "            </tbody>\n          </table>\n        </form>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}
