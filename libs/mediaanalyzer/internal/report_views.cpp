#include "mediaanalyzer/internal/report_views.h"

#include "mediaanalyzer/internal/legacy_report_adapter.h"

namespace strev::mediaanalyzer {

TextProjection ProjectTextReport(const AnalysisReport& report) {
  const std::shared_ptr<FieldStore> store = CanonicalStoreForReport(report);
  return ProjectTextStore(store.get(), report.Ref);
}

StructuredProjection ProjectStructuredReportFor(ProjectionMode mode, const AnalysisReport& report) {
  const std::shared_ptr<FieldStore> store = CanonicalStoreForReport(report);
  if (!store) return {.Ref = report.Ref, .Streams = {}};
  if (mode == ProjectionMode::kXML) EnsureLegacyXMLProjection(store.get());
  return ProjectStructuredStore(*store, mode);
}

}  // namespace strev::mediaanalyzer
