#include "CardModels.h"

std::string CardModel::PpdPath() const
{
    return std::string(PPD_DIR) + "/" + name + ".ppd";
}

const std::vector<CardModel>& CardModels()
{
    static const std::vector<CardModel> models = {
        {"velto", cardsim::Model::Velto, 656, 1016, 300},    {"veltorw", cardsim::Model::VeltoRW, 648, 1016, 300},
        {"pellor", cardsim::Model::Pellor, 656, 1016, 300},  {"sarvo", cardsim::Model::Sarvo, 656, 1016, 300},
        {"quessa", cardsim::Model::Quessa, 1324, 2112, 600}, {"nimsa", cardsim::Model::Nimsa, 1324, 2112, 600},
        {"brimo", cardsim::Model::Brimo, 656, 1016, 300},
    };
    return models;
}
