// The file manager's last local folder ("last_local_path.txt"); an empty file
// means none.
#pragma once

#include <QString>
#include <optional>

namespace corvane {

class PathStore {
public:
    explicit PathStore(QString dataDir);
    PathStore();

    std::optional<QString> load() const;
    void save(const std::optional<QString>& path) const;

private:
    QString path_;
};

}  // namespace corvane
