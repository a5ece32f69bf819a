# The web application's files become one generated source of the web library,
# registered before main (tools/embed_webapp.py). It lives in the build tree,
# never in git.
#
# Served: every file under webapp/ except webapp/package.json,
# webapp/package-lock.json and every folder named node_modules, src or tools,
# plus every file under ORVANE_WEBAPP_GEN_DIR, under the same relative paths.
#
# Files made at build time (for example copied out of webapp/node_modules after
# `npm ci`) go to ORVANE_WEBAPP_GEN_DIR. The target that makes them hooks in with
#     add_dependencies(orvane_webapp_gen <its target>)
# orvane_webapp_gen does nothing by itself; the embedding step runs after it.
set(ORVANE_WEBAPP_DIR ${PROJECT_SOURCE_DIR}/webapp)
set(ORVANE_WEBAPP_GEN_DIR ${CMAKE_BINARY_DIR}/webapp-gen)
set(ORVANE_WEBAPP_SOURCE ${CMAKE_BINARY_DIR}/generated/EmbeddedWebFiles.cpp)

find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_custom_target(orvane_webapp_gen)

# Runs on every build: the file list of the generated tree is only known then.
# The script returns at once when no file changed and rewrites the source only
# when its text changes, so an unchanged web application recompiles nothing.
add_custom_target(orvane_webapp_embed
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/embed_webapp.py
          ${ORVANE_WEBAPP_SOURCE} ${ORVANE_WEBAPP_DIR} ${ORVANE_WEBAPP_GEN_DIR}
  BYPRODUCTS ${ORVANE_WEBAPP_SOURCE}
  COMMENT "Embedding the web application"
  VERBATIM)
add_dependencies(orvane_webapp_embed orvane_webapp_gen)

# Adds the generated source to a library.
function(orvane_embed_webapp target)
  set_source_files_properties(${ORVANE_WEBAPP_SOURCE} PROPERTIES GENERATED TRUE)
  target_sources(${target} PRIVATE ${ORVANE_WEBAPP_SOURCE})
  add_dependencies(${target} orvane_webapp_embed)
endfunction()
