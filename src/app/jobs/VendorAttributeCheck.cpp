#include "jobs/VendorAttributeCheck.h"

#include "jobs/DocumentFilter.h"
#include "jobs/JobLimits.h"
#include "driver/ModelCatalog.h"
#include "base/StateSaving.h"

namespace {

const VendorOption* Named(const std::vector<VendorOption>& options, const std::string& name)
{
    for (const VendorOption& option : options) {
        if (option.Name() == name) {
            return &option;
        }
    }
    return nullptr;
}

bool AsksForFidelity(ipp_t* request)
{
    ipp_attribute_t* fidelity = ippFindAttribute(request, "ipp-attribute-fidelity", IPP_TAG_BOOLEAN);
    return fidelity != nullptr && ippGetBoolean(fidelity, 0);
}

}  // namespace

const std::vector<VendorOption>& VendorAttributeCheck::OptionsOf(pappl_printer_t* printer)
{
    static const std::vector<VendorOption> none;
    const char* driverName = printer != nullptr ? papplPrinterGetDriverName(printer) : nullptr;
    const ModelDriver* driver = driverName != nullptr ? ModelCatalog::Find(driverName) : nullptr;
    return driver != nullptr ? ModelCatalog::Options(*driver) : none;
}

std::vector<ipp_attribute_t*> VendorAttributeCheck::Refused(ipp_t* request, ipp_tag_t group,
                                                            const std::vector<VendorOption>& options,
                                                            const std::string& suffix)
{
    std::vector<ipp_attribute_t*> refused;
    for (ipp_attribute_t* attr = ippFirstAttribute(request); attr != nullptr; attr = ippNextAttribute(request)) {
        const char* name = ippGetName(attr);
        if (name == nullptr || ippGetGroupTag(attr) != group) {
            continue;
        }
        const std::string text = name;
        if (text.size() <= suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const VendorOption* option = Named(options, text.substr(0, text.size() - suffix.size()));
        if (option != nullptr && !option->Accepts(attr)) {
            refused.push_back(attr);
        }
    }
    return refused;
}

bool VendorAttributeCheck::CheckJob(pappl_client_t* client)
{
    ipp_t* request = papplClientGetRequest(client);
    const std::vector<ipp_attribute_t*> refused =
        Refused(request, IPP_TAG_JOB, OptionsOf(papplClientGetPrinter(client)), "");
    if (refused.empty()) {
        return true;
    }
    if (AsksForFidelity(request)) {
        for (ipp_attribute_t* attr : refused) {
            papplClientRespondIPPUnsupported(client, attr);
        }
        return false;
    }
    ipp_t* response = papplClientGetResponse(client);
    for (ipp_attribute_t* attr : refused) {
        papplClientRespondIPP(client, IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED, "Unsupported %s value ignored.",
                              ippGetName(attr));
        ipp_attribute_t* copy = ippCopyAttribute(response, attr, 0);
        ippSetGroupTag(response, &copy, IPP_TAG_UNSUPPORTED_GROUP);
        ippDeleteAttribute(request, attr);
    }
    return true;
}

bool VendorAttributeCheck::CheckPrinterDefaults(pappl_client_t* client, pappl_printer_t* printer)
{
    const std::vector<ipp_attribute_t*> refused =
        Refused(papplClientGetRequest(client), IPP_TAG_PRINTER, OptionsOf(printer), "-default");
    for (ipp_attribute_t* attr : refused) {
        papplClientRespondIPPUnsupported(client, attr);
    }
    return refused.empty();
}

// PAPPL checks a job's document attributes here first, for Print-Job,
// Create-Job, Validate-Job and Send-Document; the document's format is
// checked once PAPPL has detected it.
bool VendorAttributeCheck::ValidateJob(DocumentValidation validate, pappl_client_t* client)
{
    // A user at the bound of jobs is told that alone.
    if (!JobLimits::MayCreateJob(client)) {
        return false;
    }
    const bool vendorValid = VendorAttributeCheck::CheckJob(client);
    const bool documentValid = validate(client) && DocumentFilter::CheckFormat(client);
    // PAPPL 1.3 then takes ipp-attribute-fidelity=true as leave to accept
    // the job whatever was refused, so that the client would be told "refused"
    // while the job prints. The request asks for fidelity, which PAPPL gives
    // anyway (it refuses every unsupported value), so PAPPL is shown false.
    ipp_attribute_t* fidelity =
        ippFindAttribute(papplClientGetRequest(client), "ipp-attribute-fidelity", IPP_TAG_BOOLEAN);
    if (fidelity != nullptr) {
        ippSetBoolean(papplClientGetRequest(client), &fidelity, 0, 0);
    }
    return vendorValid && documentValid;
}

// PAPPL's Set-Printer-Attributes (and Set-System-Attributes for a printer)
// changes the printer here.
bool VendorAttributeCheck::SetPrinterAttributes(AttributesSetting set, pappl_client_t* client, pappl_printer_t* printer)
{
    if (!CheckPrinterDefaults(client, printer)) {
        return false;
    }
    if (!set(client, printer)) {
        return false;
    }
    // The client is told the change holds only once it is saved.
    if (!StateSaving::SaveNow()) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_INTERNAL, "%s", StateSaving::kNotSaved);
        return false;
    }
    return true;
}
