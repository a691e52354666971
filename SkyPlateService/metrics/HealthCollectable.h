#pragma once
// What a scrape of the metrics endpoint returns: every frame's health figures (label `frame`, the
// identifier text) and the service's own, gathered at the moment of the scrape; prometheus-cpp writes
// the text format.
#include <vector>

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

namespace skyplate::service::metrics {

class HealthCollectable : public prometheus::Collectable {
public:
    std::vector<prometheus::MetricFamily> Collect() const override;
};

}  // namespace skyplate::service::metrics
