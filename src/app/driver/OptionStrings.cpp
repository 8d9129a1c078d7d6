/*
 * Gathers the words for the models' cards and options into one map at the first look-up and
 * answers from that map afterwards.
 */
#include "driver/OptionStrings.h"

#include "driver/ModelCatalog.h"

std::map<std::string, std::string> OptionStrings::Build()
{
    std::map<std::string, std::string> texts;
    for (const ModelDriver& driver : ModelCatalog::Drivers()) {
        texts.emplace("media." + ModelCatalog::CardMediaName(driver), ModelCatalog::CardLabel(driver));
        for (const VendorOption& option : ModelCatalog::Options(driver)) {
            texts.emplace(option.Name(), option.Label());
            // An integer has no named choices, so its label is the one text it gets.
            if (option.IsInteger()) {
                continue;
            }
            for (const std::string& value : option.Values()) {
                texts.emplace(option.Name() + "." + value, option.LabelOf(value));
            }
        }
    }
    return texts;
}

const char* OptionStrings::Find(const std::string& key)
{
    // Built once and not changed again, so the returned pointers stay valid while the program
    // runs.
    static const std::map<std::string, std::string> texts = Build();
    auto found = texts.find(key);
    return found != texts.end() ? found->second.c_str() : nullptr;
}
