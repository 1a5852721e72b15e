// What the module imports from the page: called by the module, supplied by site/core.js.
mergeInto(LibraryManager.library, {
  zw_plan_progress: function (followed_s) {},
});
