/* The jQuery rotate plugin: turns elements with a CSS transform about their centre. The page's own markers set the
 * same transform themselves (markers.js); the plugin stays on the page's jQuery, where it installs itself when the
 * page's script loads.
 *   $(el).rotate(degrees) or $(el).rotate({ angle: degrees })   sets the angle; answers the jQuery set
 *   $(el).getRotateAngle()                                     answers the angle of each element (0 when unset) */

export function installRotate($) {
  $.fn.rotate = function (options) {
    let degrees = typeof options === 'object' && options !== null ? options.angle : options;
    degrees = +degrees || 0;
    return this.each(function () {
      this.style.transform = 'rotate(' + degrees + 'deg)';
      this.style.transformOrigin = '50% 50%';
      $.data(this, 'rotateAngle', degrees);
    });
  };

  $.fn.getRotateAngle = function () {
    return this.map(function () {
      return $.data(this, 'rotateAngle') || 0;
    }).get();
  };
}

if (window.jQuery) installRotate(window.jQuery);
