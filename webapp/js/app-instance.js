/* Starts the one instance of the page's application once the document is ready. */
jQuery(function () {
  'use strict';
  window.orvane = new window.OrvaneApp();
  window.orvane.start();
});
