#pragma once

#include "web/BaseCommand.h"

#include <string>

// "googleKey": hands the page the map library's key given with --google-key.
class GoogleKeyCommand : public BaseCommand {
public:
    explicit GoogleKeyCommand(std::string googleKey) : googleKey(std::move(googleKey)) {}

    void execute(const boost::property_tree::ptree& request, boost::property_tree::ptree& reply,
                 JsonFragments& fragments) override;
    const std::string& name() const override;
    bool isAsync() const override { return false; }

private:
    const std::string googleKey;
};
