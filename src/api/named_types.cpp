// The contracts' named text types, instantiated here once; named_types.h declares them extern.
#include "api/named_types.h"

#define STREV_API_INSTANTIATE_NAMED_TEXT(Name) template class ::strev::NamedText<::strev::api::Name##Tag>;
STREV_API_NAMED_TEXTS(STREV_API_INSTANTIATE_NAMED_TEXT)
#undef STREV_API_INSTANTIATE_NAMED_TEXT
