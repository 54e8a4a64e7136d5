#pragma once

class QThreadPool;

namespace core {

// The pool for heavy data work (parsing, column caches, sample collection), apart from Qt's
// global pool: the raster engine splits large fills from the GUI thread over the global pool and
// waits for them, so a global pool kept busy by a long load froze painting until the load ended.
QThreadPool* dataWorkPool();

}  // namespace core
