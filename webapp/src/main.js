/* The page's entry, bundled with every module it reaches into js/app.js: starts the one instance of the application
 * once the document is ready, as window.orvane, and gives the page's tests window.Rpc and window.OrvaneApp. */

import './rotate.js';
import { Rpc } from './rpc.js';
import { OrvaneApp } from './app.js';

window.Rpc = Rpc;
window.OrvaneApp = OrvaneApp;

window.jQuery(() => {
  window.orvane = new OrvaneApp();
  window.orvane.start();
});
