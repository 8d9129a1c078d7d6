#pragma once
// Checks the vendor attributes of IPP requests before PAPPL takes them, which
// it would do unchecked: a job's values (Print-Job, Create-Job, Validate-Job)
// and a printer's new defaults (Set-Printer-Attributes) must each be one value
// of the option's syntax and one of its choices. PAPPL offers no hook ahead
// of these operations, so the application takes the place of the two PAPPL
// functions that start them (the seam in pappl/ hands them to ValidateJob and
// SetPrinterAttributes) and lets them go on when the values pass:
//   - Set-Printer-Attributes with a bad value sets nothing and answers
//     client-error-attributes-or-values-not-supported with the attribute in the
//     unsupported-attributes group;
//   - a job with a bad value is refused the same way when it asks for
//     ipp-attribute-fidelity; otherwise it is taken without the value (the
//     printer's default stands in) and answered
//     successful-ok-ignored-or-substituted-attributes, the value in the
//     unsupported-attributes group.

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "driver/VendorOption.h"

class VendorAttributeCheck {
public:
    // The vendor options of a printer's model; empty for an unknown model.
    static const std::vector<VendorOption>& OptionsOf(pappl_printer_t* printer);
    // The attributes of a request's group named "<option><suffix>" that do not
    // carry one of the option's values.
    static std::vector<ipp_attribute_t*> Refused(ipp_t* request, ipp_tag_t group,
                                                 const std::vector<VendorOption>& options, const std::string& suffix);
    // Answers a job request; false when the job is refused.
    static bool CheckJob(pappl_client_t* client);
    // Answers a Set-Printer-Attributes request; false when it is refused.
    static bool CheckPrinterDefaults(pappl_client_t* client, pappl_printer_t* printer);

    // A new job's attributes (Print-Job, Create-Job, Validate-Job,
    // Send-Document): the user's bound of jobs, the vendor values, PAPPL's
    // own check (`validate`) and the document's format.
    using DocumentValidation = bool (*)(pappl_client_t*);
    static bool ValidateJob(DocumentValidation validate, pappl_client_t* client);
    // Set-Printer-Attributes: the vendor defaults are checked, PAPPL sets the
    // attributes (`set`) and the change is saved before the client is told.
    using AttributesSetting = bool (*)(pappl_client_t*, pappl_printer_t*);
    static bool SetPrinterAttributes(AttributesSetting set, pappl_client_t* client, pappl_printer_t* printer);
};
