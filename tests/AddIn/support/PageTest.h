#pragma once

// A fixture for pages built straight by DeviceManager::fillSettings: the component's
// localization table, English unless a test says otherwise, the caller's locale given back.

#include <gtest/gtest.h>

#include "DeviceManager.h"
#include "PLocale.h"
#include "PVKSettings.h"
#include "PageXml.h"

class PageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pagexml::loadLocalization();
        previousLocale = PLocale::getDefaultLocaleId();
        PLocale::setDefaultLocaleId(PLocale::English);
    }
    void TearDown() override { PLocale::setDefaultLocaleId(previousLocale); }

    static PString xml()
    {
        PVKSettings settings;
        DeviceManager::fillSettings(settings);
        return settings.getXML();
    }

private:
    PLocale::LocaleID previousLocale = PLocale::English;
};
