// Output presets, conversion run and video effects.
