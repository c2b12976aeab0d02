// The publisher's logo on the logo strip of the login and real-name windows: fetched from the
// selected profile's logo URL through the web API client's network access manager (plain GET, no
// signing) and shown stretched to the label once it has arrived. A logo that cannot be fetched or
// read leaves the label empty; a label gone by then is left alone.
#pragma once

class QLabel;

namespace sdk {

void showPublisherLogo(QLabel* label);

} // namespace sdk
