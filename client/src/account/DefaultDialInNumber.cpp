#include "account/DefaultDialInNumber.h"

namespace Controllers {

const web::DialInNumber defaultDialInNumber = {
    .id = "",
    .country_id = 1,
    .country_code = "us",
    .country_name = "United States",
    .dial_in_number = "",
    .in_country_format = "(N/A)",
    .international_format = "",
};

}  // namespace Controllers
