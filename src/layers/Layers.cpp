// Layer model and renderers.
