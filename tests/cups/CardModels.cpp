/*
 * Turns the shared test model table into the card list and locates each model's PPD.
 */
#include "CardModels.h"

#include "TestModels.h"

std::string CardModel::PpdPath() const
{
    return std::string(PPD_DIR) + "/" + name + ".ppd";
}

const std::vector<CardModel>& CardModels()
{
    // Built on the first call only; later callers share the list by reference.
    static const std::vector<CardModel> models = [] {
        std::vector<CardModel> list;
        for (const testsupport::TestModel& model : testsupport::TestModels()) {
            list.push_back(
                {model.name, static_cast<cardsim::Model>(model.Number()), model.Width(), model.Height(), model.Dpi()});
        }
        return list;
    }();
    return models;
}
