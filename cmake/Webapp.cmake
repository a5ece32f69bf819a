# The web application's libraries: `npm ci` from webapp/package-lock.json in the build tree (the source tree
# stays clean, and two build trees never share a node_modules), then webapp/tools/bundle.mjs copies them into the
# paths that webapp/index.html loads and bundles the page's own ES modules of webapp/src/ into js/app.js with the
# esbuild pinned there (webapp/tools/app-bundle.mjs), all into ORVANE_WEBAPP_GEN_DIR, whose files the embedding
# step serves beside webapp/.
# The same node_modules holds playwright-core for the browser tests and esbuild for the page's module tests
# (ORVANE_WEBAPP_NODE_MODULES).
if(NOT ORVANE_WEBAPP_GEN_DIR)
  set(ORVANE_WEBAPP_GEN_DIR ${CMAKE_BINARY_DIR}/webapp-gen)
endif()
find_program(NODE_EXECUTABLE node REQUIRED)
find_program(NPM_EXECUTABLE npm REQUIRED)

set(_webapp ${PROJECT_SOURCE_DIR}/webapp)
set(_npm_dir ${CMAKE_BINARY_DIR}/webapp-npm)
set(ORVANE_WEBAPP_NODE_MODULES ${_npm_dir}/node_modules)
set(_npm_stamp ${CMAKE_BINARY_DIR}/webapp-npm.stamp)
set(_gen_stamp ${CMAKE_BINARY_DIR}/webapp-gen.stamp)
file(MAKE_DIRECTORY ${_npm_dir})
file(GLOB_RECURSE _webapp_own_sources CONFIGURE_DEPENDS ${_webapp}/src/*.js)

add_custom_command(OUTPUT ${_npm_stamp}
  COMMAND ${CMAKE_COMMAND} -E copy ${_webapp}/package.json ${_webapp}/package-lock.json ${_npm_dir}
  COMMAND ${NPM_EXECUTABLE} ci --ignore-scripts --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${_npm_stamp}
  WORKING_DIRECTORY ${_npm_dir}
  DEPENDS ${_webapp}/package.json ${_webapp}/package-lock.json
  COMMENT "Fetching the web application's libraries (npm ci)"
  VERBATIM)

add_custom_command(OUTPUT ${_gen_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORVANE_WEBAPP_GEN_DIR}
  COMMAND ${NODE_EXECUTABLE} ${_webapp}/tools/bundle.mjs ${ORVANE_WEBAPP_NODE_MODULES} ${ORVANE_WEBAPP_GEN_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${_gen_stamp}
  DEPENDS ${_npm_stamp} ${_webapp}/tools/bundle.mjs ${_webapp}/tools/app-bundle.mjs ${_webapp}/index.html
          ${_webapp_own_sources}
  COMMENT "Bundling the web application's libraries"
  VERBATIM)

add_custom_target(orvane_webapp_libs ALL DEPENDS ${_gen_stamp})
if(TARGET orvane_webapp_gen)
  add_dependencies(orvane_webapp_gen orvane_webapp_libs)
endif()
