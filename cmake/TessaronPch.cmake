# Shared precompiled headers. A header per target cost more than it saved (each target compiles
# only a few unity batches), so four headers are built once each and every library, test and
# benchmark reuses the one matching its flags: optimised or unoptimised (tests), with or without
# Qt Widgets. GCC refuses a precompiled header made with other optimisation flags or with other
# values of macros it reads, so the headers below stay clear of macros that differ between
# targets (QtTest's headers read each folder's QT_TESTCASE_BUILDDIR) and every group shares its
# donor's flags.
option(TESSARON_PCH "Reuse shared precompiled Qt, standard and GoogleTest headers" ON)

set(_tessaron_pch_std
  <cmath> <algorithm> <limits> <optional> <functional> <memory> <vector> <string> <utility>
  <cstring> <cstdint> <cstdio> <cstdlib> <array> <map> <unordered_map> <charconv> <atomic>)
set(_tessaron_pch_core
  <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash> <QtCore/QSet> <QtCore/QMap>
  <QtCore/QVariant> <QtCore/QObject> <QtCore/QPointer> <QtCore/QByteArray> <QtCore/QDir>
  <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QSaveFile> <QtCore/QTemporaryDir>
  <QtCore/QStandardPaths> <QtCore/QCoreApplication> <QtCore/QTimer> <QtCore/QElapsedTimer>
  <QtCore/QDateTime> <QtCore/QLocale> <QtCore/QSettings> <QtCore/QRegularExpression>
  <QtCore/QJsonArray> <QtCore/QJsonObject> <QtCore/QJsonDocument> <QtCore/QPointF>
  <QtCore/QRectF> <QtCore/QTextStream>)
set(_tessaron_pch_widgets
  <QtGui/QColor> <QtGui/QImage> <QtGui/QPainter> <QtGui/QMouseEvent> <QtGui/QAction>
  <QtWidgets/QWidget> <QtWidgets/QApplication> <QtWidgets/QLabel> <QtWidgets/QComboBox>
  <QtWidgets/QPushButton> <QtWidgets/QLineEdit> <QtWidgets/QCheckBox> <QtWidgets/QRadioButton>
  <QtWidgets/QMessageBox> <QtWidgets/QVBoxLayout> <QtWidgets/QHBoxLayout>
  <QtWidgets/QTableWidget> <QtWidgets/QHeaderView> <QtWidgets/QMenu> <QtWidgets/QToolButton>
  <QtWidgets/QDialog> <QtWidgets/QDialogButtonBox> <QtWidgets/QStatusBar> <QtWidgets/QSpinBox>
  <QtWidgets/QDoubleSpinBox>)
set(_tessaron_pch_test <gtest/gtest.h>)

# The donor of one kind: an object library of one empty file that only builds the header.
function(_tessaron_pch_donor kind)
  set(donor tessaron_pch_${kind})
  if(TARGET ${donor})
    return()
  endif()
  set(source ${PROJECT_BINARY_DIR}/pch/${kind}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Builds the shared precompiled header of its kind.\n")
  endif()
  add_library(${donor} OBJECT ${source})
  set_target_properties(${donor} PROPERTIES AUTOMOC OFF AUTORCC OFF UNITY_BUILD OFF)
  set(headers ${_tessaron_pch_std} ${_tessaron_pch_core})
  target_link_libraries(${donor} PRIVATE Qt6::Core)
  if(kind MATCHES "widgets")
    list(APPEND headers ${_tessaron_pch_widgets})
    target_link_libraries(${donor} PRIVATE Qt6::Gui Qt6::Widgets)
  endif()
  if(kind MATCHES "^test")
    list(APPEND headers ${_tessaron_pch_test})
    target_link_libraries(${donor} PRIVATE GTest::gtest)
    target_compile_options(${donor} PRIVATE ${TESSARON_TEST_COMPILE_OPTIONS})
  endif()
  target_precompile_headers(${donor} PRIVATE ${headers})
endfunction()

# True in <out> when Qt Widgets' usage requirements (QT_WIDGETS_LIB) reach <target>: through its
# own link libraries, and from them on only through interface links. A library's private link
# ($<LINK_ONLY:x>) carries none, and the widgets header would be refused.
function(_tessaron_links_widgets out target)
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen)
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue t)
    # Unwrap $<TARGET_NAME_IF_EXISTS:x>; other expressions, $<LINK_ONLY:x> among them, are skipped.
    string(REGEX REPLACE "^\\$<TARGET_NAME_IF_EXISTS:([^>]+)>$" "\\1" t "${t}")
    if(NOT t OR t MATCHES "[$<>]" OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL "Qt6::Widgets")
      set(found TRUE)
      break()
    endif()
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
    if(ilibs)
      list(APPEND queue ${ilibs})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# tessaron_pch(target optimised|test): the target reuses its kind's header once every target's
# link libraries are known (they are completed by later folders).
function(tessaron_pch target flavour)
  if(NOT TESSARON_PCH)
    return()
  endif()
  if(flavour STREQUAL "test")
    # GoogleTest's targets are only visible below tests/.
    _tessaron_pch_donor(test_core)
    _tessaron_pch_donor(test_widgets)
  else()
    _tessaron_pch_donor(core)
    _tessaron_pch_donor(widgets)
  endif()
  set_property(GLOBAL APPEND PROPERTY TESSARON_PCH_TARGETS "${target}:${flavour}")
endfunction()

function(_tessaron_pch_assign)
  get_property(entries GLOBAL PROPERTY TESSARON_PCH_TARGETS)
  foreach(entry IN LISTS entries)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 target)
    list(GET parts 1 flavour)
    _tessaron_links_widgets(widgets ${target})
    set(kind core)
    if(widgets)
      set(kind widgets)
    endif()
    if(flavour STREQUAL "test")
      set(kind test_${kind})
    endif()
    target_precompile_headers(${target} REUSE_FROM tessaron_pch_${kind})
  endforeach()
endfunction()
if(TESSARON_PCH)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _tessaron_pch_assign)
endif()
